#!/usr/bin/python3
"""A status-notifier watcher for the tests, on the bus at the address given.

It owns org.kde.StatusNotifierWatcher and, as desktops do, reads a new
item's properties before it answers the registration. It prints one JSON
line per event: the registration with the properties it read, each
LayoutUpdated of any menu, and any signal of the item interface with the
tooltip text read after it.

    vigia.py ENDERECO [--recusa]

--recusa answers every registration with an error.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOME = 'org.kde.StatusNotifierWatcher'


def diz(**evento):
    print(json.dumps(evento, ensure_ascii=False), flush=True)


class Vigia(dbus.service.Object):
    def __init__(self, bus, recusa):
        super().__init__(bus, '/StatusNotifierWatcher')
        self._bus = bus
        self._recusa = recusa

    @dbus.service.method(NOME, in_signature='s', out_signature='', sender_keyword='remetente')
    def RegisterStatusNotifierItem(self, servico, remetente=None):
        item = self._bus.get_object(servico, '/StatusNotifierItem', introspect=False)
        props = item.GetAll('org.kde.StatusNotifierItem',
                            dbus_interface='org.freedesktop.DBus.Properties', timeout=5)
        diz(registro=str(servico), remetente=str(remetente), titulo=str(props['Title']),
            dica=str(props['ToolTip'][3]))
        if self._recusa:
            raise dbus.exceptions.DBusException('recusado pelo teste',
                                                name='org.kestrom.Teste.Recusado')


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    vigia = Vigia(bus, '--recusa' in sys.argv[2:])
    bus.add_signal_receiver(lambda revisao, pai: diz(sinal='LayoutUpdated', revisao=int(revisao),
                                                     pai=int(pai)),
                            signal_name='LayoutUpdated', dbus_interface='com.canonical.dbusmenu')
    # As a host that keeps the tooltip does: read it again when told.
    def do_item(*_, membro, remetente):
        item = bus.get_object(remetente, '/StatusNotifierItem', introspect=False)
        dica = item.Get('org.kde.StatusNotifierItem', 'ToolTip',
                        dbus_interface='org.freedesktop.DBus.Properties', timeout=5)
        diz(sinal_do_item=str(membro), dica=str(dica[3]))

    bus.add_signal_receiver(do_item, dbus_interface='org.kde.StatusNotifierItem',
                            member_keyword='membro', sender_keyword='remetente')
    # Owned after the object is there, so that no registration finds it missing.
    nome = dbus.service.BusName(NOME, bus, do_not_queue=True)
    diz(pronto=str(nome.get_name()))
    GLib.MainLoop().run()


if __name__ == '__main__':
    main()
