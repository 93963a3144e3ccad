#!/usr/bin/python3
"""A user-space delay line between two links of this namespace: every frame
that arrives on one leaves by the other `ms` milliseconds later, in order,
both ways. The kernels here have no netem; this gives a link a known delay
that ping and the watch both cross.

Usage: linha_de_atraso.py LINK_A LINK_B MS. Prints "pronta" once it listens;
runs until killed."""
import heapq
import select
import socket
import sys
import time

ETH_P_ALL = 3


def abre(nome):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_ALL))
    s.bind((nome, 0))
    s.setblocking(False)
    return s


def main():
    a, b, ms = sys.argv[1], sys.argv[2], float(sys.argv[3])
    atraso = ms / 1000
    sa, sb = abre(a), abre(b)
    outro = {sa: sb, sb: sa}
    fila = []  # (when it leaves, arrival order, the way out, the frame)
    ordem = 0
    print("pronta", flush=True)
    while True:
        espera = max(0.0, fila[0][0] - time.monotonic()) if fila else 1.0
        prontos, _, _ = select.select([sa, sb], [], [], espera)
        for s in prontos:
            while True:
                try:
                    quadro, origem = s.recvfrom(65536)
                except BlockingIOError:
                    break
                if origem[2] == socket.PACKET_OUTGOING:
                    continue  # what this line itself sent
                ordem += 1
                heapq.heappush(fila, (time.monotonic() + atraso, ordem, outro[s], quadro))
        agora = time.monotonic()
        while fila and fila[0][0] <= agora:
            _, _, s, quadro = heapq.heappop(fila)
            try:
                s.send(quadro)
            except OSError:
                pass  # a frame the other side refuses is lost, as on a wire


main()
