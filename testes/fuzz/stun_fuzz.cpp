// The relay's datagram handlers under arbitrary input. Each input is a
// script of steps, so that the fuzzer also reaches the rows behind the
// credential check and the data paths of live allocations:
//   op 0  a raw datagram from one of two clients
//   op 1  a request signed with the relay's credential, attributes given raw
//   op 2  a datagram from a peer to one of the allocations
//   op 3  time moves on, and expired allocations are swept
//   op 4  a request signed as in op 1, whose length field then declares
//         fewer bytes than the datagram holds (first byte: how many words
//         fewer), so that attributes and MACs straddle the message's end
// Each step is: op byte, length byte, that many bytes. Every raw datagram
// is also parsed on its own: no attribute of a message may reach past the
// length that the message declares. The relay listens on
// 127.0.0.1 only and, by its own rules, sends only to its own sockets and to
// the two clients, which are sockets of this process.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include "plataforma/cripto.h"
#include "servidor/canais/retransmissor.h"

namespace canais {

struct AcessoAoRetransmissor {
  static void do_cliente(Retransmissor& r, const plataforma::Transporte& cliente, Vista d) {
    auto& [ip, escuta] = *r._escutas.begin();
    r._trata(escuta, ip, cliente, d);
  }
  static std::size_t alocacoes(const Retransmissor& r) { return r._alocacoes.size(); }
  static Alocacao& alocacao(Retransmissor& r, std::size_t i) {
    return std::next(r._alocacoes.begin(), static_cast<std::ptrdiff_t>(i))->second;
  }
  static void do_par(Retransmissor& r, std::size_t i, const plataforma::Transporte& par, Vista d) {
    r._do_par(alocacao(r, i), par, d);
  }
  static void vence(Retransmissor& r) { r._vence(); }
  static const Credencial& credencial(const Retransmissor& r) { return r._credencial; }
};

}  // namespace canais

namespace {

using namespace canais;
using Acesso = AcessoAoRetransmissor;

const std::string LOCAL = "127.0.0.1";

std::uint16_t porta_livre() {
  plataforma::Soquete s = plataforma::Soquete::udp();
  s.liga(LOCAL, 0);
  return s.local().porta;
}

Bytes texto(std::string_view t) { return {t.begin(), t.end()}; }

// Attributes written as: type (2 bytes), length (1 byte), value.
Campos campos_de(Vista v) {
  Campos campos;
  while (v.size() >= 3) {
    const std::size_t n = std::min<std::size_t>(v[2], v.size() - 3);
    campos.push_back(
        {le_16(v, 0), Bytes(v.begin() + 3, v.begin() + 3 + static_cast<std::ptrdiff_t>(n))});
    v = v.subspan(3 + n);
  }
  return campos;
}

// A request of the method and class that `resto[0]` picks, with the
// attributes that follow it, signed with the relay's credential.
Bytes assinado(Vista resto, const Credencial& credencial) {
  Campos campos = campos_de(resto.subspan(1));
  campos.push_back({A_USUARIO, texto(credencial.usuario)});
  campos.push_back({A_NONCE, texto(credencial.nonce)});
  Transacao tid{};
  tid[0] = resto[0];
  // Low nibble: the method; bits 4 and 5: the two class bits.
  const auto tipo = static_cast<std::uint16_t>((resto[0] & 0x1F) | (resto[0] & 0x20) << 3);
  return _monta(tipo, tid, campos, credencial.chave);
}

void confere_limites(Vista d) {
  const Datagrama analisado = analisa(d);
  const auto* m = std::get_if<Mensagem>(&analisado);
  if (!m) return;
  const std::size_t fim = CABECALHO + le_16(d, 2);
  for (const auto& [tipo, a] : m->atributos)
    if (a.posicao + CABECALHO_DE_ATRIBUTO + a.valor.size() > fim) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  static const std::uint16_t porta = porta_livre();
  static plataforma::Evento parar;
  static double agora = 0;
  static plataforma::Soquete clientes[2] = {plataforma::Soquete::udp(), plataforma::Soquete::udp()};
  static const bool ligados = [] {
    for (auto& c : clientes) c.liga(LOCAL, 0);
    return true;
  }();
  (void)ligados;

  agora = 1000;
  Retransmissor r(porta, parar,
                  {[] { return agora; }, [] { return std::vector<std::string>{LOCAL}; }});
  if (r.enderecos().empty()) return 0;  // the port was taken meanwhile
  const Credencial& credencial = Acesso::credencial(r);

  Vista entrada(dados, tamanho);
  while (entrada.size() >= 2) {
    const std::uint8_t op = entrada[0] % 5;
    const Vista passo = entrada.subspan(2, std::min<std::size_t>(entrada[1], entrada.size() - 2));
    entrada = entrada.subspan(2 + passo.size());
    if (passo.empty()) continue;
    const plataforma::Transporte cliente = clientes[passo[0] % 2].local();
    const Vista resto = passo.subspan(1);
    try {
      switch (op) {
        case 0:
          confere_limites(resto);
          Acesso::do_cliente(r, cliente, resto);
          break;
        case 1:
          if (!resto.empty()) Acesso::do_cliente(r, cliente, assinado(resto, credencial));
          break;
        case 4: {
          if (resto.size() < 2) break;
          Bytes pedido = assinado(resto.subspan(1), credencial);
          const std::size_t comprimento = le_16(pedido, 2);
          const std::size_t menos = std::min<std::size_t>(resto[0] * 4u, comprimento);
          pedido[2] = static_cast<std::uint8_t>((comprimento - menos) >> 8);
          pedido[3] = static_cast<std::uint8_t>(comprimento - menos);
          confere_limites(pedido);
          Acesso::do_cliente(r, cliente, pedido);
          break;
        }
        case 2: {
          const std::size_t n = Acesso::alocacoes(r);
          if (n == 0 || resto.empty()) break;
          const plataforma::Transporte par =
              resto[0] % 2 ? Acesso::alocacao(r, (resto[0] >> 1) % n).retransmitido : cliente;
          Acesso::do_par(r, passo[0] % n, par, resto.subspan(1));
          break;
        }
        case 3:
          agora += passo[0] * 5.0;
          Acesso::vence(r);
          break;
      }
    } catch (const std::system_error&) {
      // A failed send costs that datagram only, as in the relay's loop.
    }
  }
  // What the relay answered is of no interest; keep the clients' queues short.
  std::byte lixo[2048];
  plataforma::Transporte origem;
  for (auto& c : clientes)
    while (c.recebe_de(lixo, origem)) {
    }
  r.fecha();
  return 0;
}
