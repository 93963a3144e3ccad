#!/usr/bin/python3
"""aioice's TURN client against the relay: two allocations that exchange data
through channels (aioice's own data path), and two more that exchange it by
Send and Data indications, built and read with aioice's STUN codec.

Usage: turn_aioice.py SERVER_IP PORT USER PASSWORD
Prints one line per check and exits 0 when all of them hold.
"""

import asyncio
import re
import sys

from aioice import stun, turn

PRAZO = 15  # seconds for the whole run

# aioice relays only through channels and so leaves DATA (RFC 8656 §18.4)
# out of its attribute table; it is a plain byte string like NONCE.
_DATA = (0x0013, "DATA", stun.pack_bytes, stun.unpack_bytes)
stun.ATTRIBUTES_BY_TYPE[_DATA[0]] = _DATA
stun.ATTRIBUTES_BY_NAME[_DATA[1]] = _DATA


class Cliente(turn.TurnClientUdpProtocol):
    """aioice's client, also keeping what aioice itself ignores: the
    challenge it got and the Data indications that arrive."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.erros = []
        self.indicacoes = asyncio.Queue()
        self.respostas_verificadas = 0

    def datagram_received(self, data, addr):
        if not turn.is_channel_data(data):
            mensagem = stun.parse_message(data)  # checks FINGERPRINT
            if mensagem.message_class == stun.Class.ERROR:
                self.erros.append(mensagem)
            elif "MESSAGE-INTEGRITY" in mensagem.attributes and self.integrity_key:
                stun.parse_message(data, integrity_key=self.integrity_key)
                self.respostas_verificadas += 1
            if (mensagem.message_method == stun.Method.DATA
                    and mensagem.message_class == stun.Class.INDICATION):
                self.indicacoes.put_nowait(
                    (mensagem.attributes["XOR-PEER-ADDRESS"], mensagem.attributes["DATA"]))
        super().datagram_received(data, addr)


class Recebedor(asyncio.DatagramProtocol):
    def __init__(self):
        self.fila = asyncio.Queue()

    def datagram_received(self, data, addr):
        self.fila.put_nowait((addr, data))


def confere(condicao, texto):
    print(("ok: " if condicao else "FALHOU: ") + texto)
    if not condicao:
        raise SystemExit(1)


async def cliente_cru(servidor, usuario, senha):
    loop = asyncio.get_running_loop()
    _, protocolo = await loop.create_datagram_endpoint(
        lambda: Cliente(servidor, usuario, senha, 600, 500), remote_addr=servidor)
    return protocolo


async def por_canais(servidor, usuario, senha):
    a, pa = await turn.create_turn_endpoint(Recebedor, servidor, usuario, senha)
    b, pb = await turn.create_turn_endpoint(Recebedor, servidor, usuario, senha)
    ra, rb = a.get_extra_info("sockname"), b.get_extra_info("sockname")
    confere(ra[0] == servidor[0] and rb[0] == servidor[0],
            "endereços retransmitidos no endereço do retransmissor: %s %s" % (ra, rb))
    # Each side binds a channel to the other, which is also its permission.
    for i in range(3):
        a.sendto(b"de a %d" % i, rb)
        b.sendto(b"de b %d" % i, ra)
    recebido_b = {await asyncio.wait_for(pb.fila.get(), 5) for _ in range(3)}
    recebido_a = {await asyncio.wait_for(pa.fila.get(), 5) for _ in range(3)}
    confere(recebido_b == {(ra, b"de a %d" % i) for i in range(3)}, "canal de A para B")
    confere(recebido_a == {(rb, b"de b %d" % i) for i in range(3)}, "canal de B para A")
    a.close()
    b.close()
    await asyncio.sleep(0.2)  # the Refresh with LIFETIME 0 goes out


async def por_indicacoes(servidor, usuario, senha):
    a = await cliente_cru(servidor, usuario, senha)
    b = await cliente_cru(servidor, usuario, senha)
    ra, rb = await a.connect(), await b.connect()

    desafio = a.erros[0]
    confere(desafio.attributes["ERROR-CODE"][0] == 401, "primeiro Allocate recebe 401")
    confere(desafio.attributes["REALM"] == "kestrom", "REALM do desafio")
    confere(re.fullmatch(r"[0-9a-f]{16}", desafio.attributes["NONCE"].decode()) is not None,
            "NONCE de 16 dígitos hexadecimais")
    confere("MESSAGE-INTEGRITY" not in desafio.attributes, "desafio sem MESSAGE-INTEGRITY")
    confere(a.respostas_verificadas >= 1, "sucesso do Allocate com integridade conferida")

    for cliente, par in ((a, rb), (b, ra)):
        pedido = stun.Message(message_method=stun.Method.CREATE_PERMISSION,
                              message_class=stun.Class.REQUEST)
        pedido.attributes["XOR-PEER-ADDRESS"] = par
        await cliente.request_with_retry(pedido)

    for cliente, par, dados in ((a, rb, b"indicacao de a"), (b, ra, b"indicacao de b")):
        envio = stun.Message(message_method=stun.Method.SEND,
                             message_class=stun.Class.INDICATION)
        envio.attributes["XOR-PEER-ADDRESS"] = par
        envio.attributes["DATA"] = dados
        cliente.send_stun(envio, servidor)
    confere(await asyncio.wait_for(b.indicacoes.get(), 5) == (ra, b"indicacao de a"),
            "Send de A chega a B como Data")
    confere(await asyncio.wait_for(a.indicacoes.get(), 5) == (rb, b"indicacao de b"),
            "Send de B chega a A como Data")
    await a.delete()
    await b.delete()


async def principal(ip, porta, usuario, senha):
    servidor = (ip, porta)
    await por_canais(servidor, usuario, senha)
    await por_indicacoes(servidor, usuario, senha)


if __name__ == "__main__":
    ip, porta, usuario, senha = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    asyncio.run(asyncio.wait_for(principal(ip, porta, usuario, senha), PRAZO))
