#!/usr/bin/python3
"""A peer for the announcement tests, run inside a test's network namespace
with Debian's python3-zeroconf. Prints one JSON object a line.

  navega   browse a service type, print each instance resolved ("visto") and
           removed ("sumiu"); optionally own an instance name first; ends
           when the awaited instance is seen (or, with --ate-sumir, gone)
  legada   ask once from a port other than 5353, as a one-shot resolver does
  qu       ask from port 5353 for a unicast answer and tell how it came
  direta   ask the server's own address from a source off its networks, then
           from one on them; tell what each got, the first read only once
           the second's answer is in, so that no waiting proves a silence
"""
import argparse
import json
import os
import socket
import struct
import sys
import threading
import time

from zeroconf import (DNSIncoming, DNSOutgoing, DNSQuestion, DNSQuestionType, IPVersion,
                      ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf, const)

GRUPO, PORTA = "224.0.0.251", 5353
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)


_SAIDA = threading.Lock()


def diz(**campos):
    # Whole lines: the browser's handlers print from zeroconf's own thread.
    with _SAIDA:
        sys.stdout.write(json.dumps(campos, ensure_ascii=False) + "\n")
        sys.stdout.flush()


def textos_txt(bruto):
    textos, i = [], 0
    while i < len(bruto):
        n = bruto[i]
        textos.append(bruto[i + 1:i + 1 + n].decode())
        i += 1 + n
    return textos


def navega(a):
    zc = Zeroconf(interfaces=[a.interface], ip_version=IPVersion.V4Only)
    fim = threading.Event()
    if a.possui:
        info = ServiceInfo(a.tipo, a.possui + "." + a.tipo, port=4321, server="outro.local.",
                           addresses=[socket.inet_aton(a.interface)], properties={"de": "outro"})
        zc.register_service(info, allow_name_change=False)
        diz(evento="possui", nome=info.name)

    def mudou(zeroconf, service_type, name, state_change):
        if state_change is ServiceStateChange.Removed:
            diz(evento="sumiu", nome=name)
            if a.espera and name == a.espera + "." + a.tipo and a.ate_sumir:
                fim.set()
            return
        info = zeroconf.get_service_info(service_type, name, timeout=3000,
                                         question_type=DNSQuestionType.QU if a.qu else None)
        if info is None:
            return
        enderecos = info.parsed_addresses()
        diz(evento="visto", nome=name, host=info.server, porta=info.port, enderecos=enderecos,
            txt=textos_txt(info.text))
        if (a.espera and name == a.espera + "." + a.tipo and not a.ate_sumir
                and (not a.com_endereco or enderecos == [a.com_endereco])):
            fim.set()

    ServiceBrowser(zc, a.tipo, handlers=[mudou])
    diz(evento="navegando")
    fim.wait(a.prazo)
    zc.close()


def recebe(s, prazo):
    s.settimeout(prazo)
    try:
        dados, controle, _, de = s.recvmsg(9000, 256)
    except socket.timeout:
        return None, None, None
    destino = None
    for nivel, tipo, valor in controle:
        if nivel == socket.IPPROTO_IP and tipo == IP_PKTINFO:
            destino = socket.inet_ntoa(valor[8:12])  # ipi_addr: where it was sent
    return dados, de, destino


def resposta_em_json(dados, de, destino):
    m = DNSIncoming(dados)
    return dict(evento="resposta", de=list(de), destino=destino, id=m.id, flags=m.flags,
                perguntas=[[q.name, q.type] for q in m.questions],
                respostas=[dict(nome=r.name, tipo=r.type, ttl=r.ttl, unico=r.unique,
                                endereco=socket.inet_ntoa(r.address) if r.type == const._TYPE_A else None)
                           for r in m.answers])


def consulta(nome, tipo, unicast, ident=0):
    m = DNSOutgoing(const._FLAGS_QR_QUERY, multicast=ident == 0, id_=ident)
    q = DNSQuestion(nome, tipo, const._CLASS_IN)
    q.unicast = unicast
    m.add_question(q)
    return m.packets()[0]


def legada(a):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(a.interface))
    s.bind((a.interface, 0))
    s.sendto(consulta(a.nome, const._TYPE_A, False, a.id), (GRUPO, PORTA))
    dados, de, destino = recebe(s, 3.0)
    if dados is None:
        diz(evento="nada")
    else:
        diz(**resposta_em_json(dados, de, destino))


def qu(a):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(a.interface))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton(GRUPO) + socket.inet_aton(a.interface))
    s.bind(("", PORTA))
    s.sendto(consulta(a.nome, const._TYPE_A, True), (GRUPO, PORTA))
    limite = time.monotonic() + 3.0
    while time.monotonic() < limite:
        dados, de, destino = recebe(s, max(0.01, limite - time.monotonic()))
        if dados is None:
            break
        if de[0] == a.interface:
            continue  # our own question, come back
        diz(**resposta_em_json(dados, de, destino))
        return
    diz(evento="nada")


def direta(a):
    def soquete(origem):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((origem, 0))
        return s
    fora, dentro = soquete(a.de_fora), soquete(a.interface)
    fora.sendto(consulta(a.nome, const._TYPE_A, False, 1), (a.para, PORTA))
    dentro.sendto(consulta(a.nome, const._TYPE_A, False, 2), (a.para, PORTA))
    dentro.settimeout(5.0)
    try:
        resposta, _ = dentro.recvfrom(9000)
    except socket.timeout:
        diz(evento="nada")
        return
    fora.setblocking(False)
    try:
        vazou = len(fora.recvfrom(9000)[0])
    except BlockingIOError:
        vazou = 0
    diz(evento="direta", dentro=len(resposta), fora=vazou)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("modo", choices=["navega", "legada", "qu", "direta"])
    p.add_argument("--interface", required=True)
    p.add_argument("--tipo", default="_kestrom._tcp.local.")
    p.add_argument("--possui")
    p.add_argument("--espera")
    p.add_argument("--ate-sumir", action="store_true")
    p.add_argument("--qu", action="store_true")
    p.add_argument("--com-endereco")
    p.add_argument("--prazo", type=float, default=15.0)
    p.add_argument("--nome")
    p.add_argument("--id", type=int, default=0x1234)
    p.add_argument("--de-fora")
    p.add_argument("--para")
    a = p.parse_args()
    {"navega": navega, "legada": legada, "qu": qu, "direta": direta}[a.modo](a)


if __name__ == "__main__":
    main()
