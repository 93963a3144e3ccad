#!/usr/bin/python3
"""Owns a bus name on the bus given and never answers what comes to it.

    mudo.py ENDERECO NOME
"""
import json
import sys
import time

import dbus

bus = dbus.bus.BusConnection(sys.argv[1])
bus.request_name(sys.argv[2], dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
print(json.dumps({'pronto': sys.argv[2]}), flush=True)
time.sleep(3600)
