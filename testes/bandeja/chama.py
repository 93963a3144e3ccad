#!/usr/bin/python3
"""Method calls on a D-Bus bus, for the tests: each answer as one JSON line.

    chama.py ENDERECO DESTINO ARQUIVO

ARQUIVO holds a JSON list of [path, interface or "", member, signature,
arguments], the arguments a Python expression over the module dbus (so that
odd types can be sent), and "sem resposta" after them for a call that asks
for no reply. An answer is {"retorno": [values]}, {"erro": name}, or
{"enviada": true} for a call without reply. The calls wait (10 s at most)
for DESTINO to have an owner.
Values keep their D-Bus types where JSON would lose them: a variant is
{"v": signature, "valor": value}, a byte array a hex string.
"""
import json
import sys
import time

import dbus
import dbus.lowlevel


def assinatura(v):
    if isinstance(v, dbus.Boolean):
        return 'b'
    if isinstance(v, (bytes, dbus.ByteArray)):
        return 'ay'
    if isinstance(v, dbus.Dictionary):
        return 'a{' + v.signature + '}'
    if isinstance(v, dbus.Array):
        return 'a' + v.signature
    if isinstance(v, dbus.Struct):
        return '(' + ''.join(assinatura(x) for x in v) + ')'
    for tipo, letra in ((dbus.Int32, 'i'), (dbus.UInt32, 'u'), (dbus.Int64, 'x'),
                        (dbus.UInt64, 't'), (dbus.Int16, 'n'), (dbus.UInt16, 'q'),
                        (dbus.Byte, 'y'), (dbus.Double, 'd'), (dbus.ObjectPath, 'o'),
                        (dbus.Signature, 'g'), (dbus.String, 's')):
        if isinstance(v, tipo):
            return letra
    raise TypeError(type(v))


def valor(v, dentro_de_variante=False):
    if getattr(v, 'variant_level', 0) > 0 and not dentro_de_variante:
        return {'v': assinatura(v), 'valor': valor(v, True)}
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, (bytes, dbus.ByteArray)):
        return bytes(v).hex()
    if isinstance(v, dict):
        return {str(k): valor(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [valor(x) for x in v]
    if isinstance(v, (int, float)):
        return v
    return str(v)


def main():
    bus = dbus.bus.BusConnection(sys.argv[1])
    destino = sys.argv[2]
    fim = time.monotonic() + 10
    while not destino.startswith(':') and not bus.name_has_owner(destino):
        if time.monotonic() > fim:
            break
        time.sleep(0.02)
    for caminho, interface, membro, sig, args, *sem_resposta in json.load(open(sys.argv[3], encoding='utf-8')):
        try:
            pedido = dbus.lowlevel.MethodCallMessage(destino, caminho, interface or None, membro)
            pedido.append(*eval(args or '[]', {'dbus': dbus}), signature=sig)
            if sem_resposta:
                pedido.set_no_reply(True)
                bus.send_message(pedido)
                print(json.dumps({'enviada': True}), flush=True)
                continue
            r = bus.send_message_with_reply_and_block(pedido, 5.0).get_args_list(byte_arrays=True)
            print(json.dumps({'retorno': [valor(x) for x in r]}, ensure_ascii=False), flush=True)
        except dbus.exceptions.DBusException as e:
            print(json.dumps({'erro': e.get_dbus_name()}), flush=True)
    bus.flush()


if __name__ == '__main__':
    main()
