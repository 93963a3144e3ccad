#!/usr/bin/python3
"""Loss through a TURN relay as aioice sees it, while another process floods
the relay's listener with malformed datagrams.

Usage: perda_aioice.py SERVER_IP PORT USER PASSWORD PACKETS RATE FLOOD_RATE
A and B are two aioice TURN endpoints joined by channels; A sends PACKETS
numbered datagrams of 100 bytes to B at RATE a second. For the same time a
child process sends FLOOD_RATE datagrams a second of 40 bytes that are no
STUN message (a wrong magic cookie) to the listener, from one port. Prints
one line: sent, received, lost %, flood datagrams sent. Bounded: the flood
stops with the sending, and the whole run with PRAZO.
"""

import asyncio
import multiprocessing
import os
import socket
import struct
import sys
import time

from aioice import turn

PRAZO = 120
TAMANHO = 100


def inunda(servidor, taxa, segundos, enviados):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    lixo = b"\x00\x01\x00\x14" + os.urandom(36)  # a Binding's header, then no cookie
    fim = time.monotonic() + segundos
    comeco = time.monotonic()
    n = 0
    while time.monotonic() < fim:
        devidos = int((time.monotonic() - comeco) * taxa)
        while n < devidos:
            try:
                s.sendto(lixo, servidor)
            except OSError:
                pass
            n += 1
        time.sleep(0.0005)
    enviados.value = n


class Recebedor(asyncio.DatagramProtocol):
    def __init__(self):
        self.vistos = set()
        self.primeiro = asyncio.get_running_loop().create_future()

    def datagram_received(self, data, addr):
        if not self.primeiro.done():
            self.primeiro.set_result(None)
        if len(data) >= 4:
            self.vistos.add(struct.unpack("!I", data[:4])[0])


async def mede(servidor, usuario, senha, pacotes, taxa, taxa_da_inundacao):
    a, _ = await turn.create_turn_endpoint(Recebedor, servidor, usuario, senha)
    b, pb = await turn.create_turn_endpoint(Recebedor, servidor, usuario, senha)
    ra, rb = a.get_extra_info("sockname"), b.get_extra_info("sockname")
    # Channels both ways (each is also the permission), before anything counts.
    b.sendto(b"\xff\xff\xff\xff", ra)
    a.sendto(b"\xff\xff\xff\xff", rb)
    await asyncio.wait_for(pb.primeiro, 5)
    await asyncio.sleep(0.3)
    pb.vistos.clear()

    segundos = pacotes / taxa
    enviados = multiprocessing.Value("l", 0)
    inundacao = multiprocessing.Process(
        target=inunda, args=(servidor, taxa_da_inundacao, segundos + 0.5, enviados))
    inundacao.start()
    await asyncio.sleep(0.25)  # the flood is under way before the first packet
    carga = bytes(TAMANHO - 4)
    comeco = time.monotonic()
    for i in range(pacotes):
        alvo = comeco + i / taxa
        if alvo > time.monotonic():
            await asyncio.sleep(alvo - time.monotonic())
        a.sendto(struct.pack("!I", i) + carga, rb)
    await asyncio.sleep(1.0)  # the last packets arrive
    inundacao.join()
    recebidos = len([i for i in pb.vistos if i < pacotes])
    perda = 100.0 * (pacotes - recebidos) / pacotes
    print("enviados %d recebidos %d perda %.2f %% inundacao %d datagramas (%.0f/s)"
          % (pacotes, recebidos, perda, enviados.value, enviados.value / (segundos + 0.5)))
    a.close()
    b.close()
    await asyncio.sleep(0.2)


if __name__ == "__main__":
    ip, porta, usuario, senha = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    pacotes, taxa, inundacao = int(sys.argv[5]), float(sys.argv[6]), float(sys.argv[7])
    asyncio.run(asyncio.wait_for(
        mede((ip, porta), usuario, senha, pacotes, taxa, inundacao), PRAZO))
