// One allocation of the loss relay (RFC 8656 §2.2): the relayed socket of
// one client on one listener, with its permissions and channel bindings.
// Permissions and bindings expire by time alone; their entries stay until
// the allocation goes.
//
// Not thread-safe: only the relay thread touches an allocation's fields.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "plataforma/soquete.h"
#include "servidor/canais/stun.h"

namespace canais {

inline constexpr double TURN_VIDA = 600;  // granted by Allocate, and by Refresh without LIFETIME
inline constexpr double TURN_VIDA_MAXIMA = 3600;  // the most that Refresh grants
inline constexpr double TURN_PERMISSAO = 300;
inline constexpr double TURN_VIDA_DO_CANAL = 600;

// Channel numbers a client may bind (RFC 8656 §12).
inline constexpr std::uint16_t PRIMEIRO_CANAL = 0x4000;
inline constexpr std::uint16_t ULTIMO_CANAL = 0x4FFF;

struct Canal {
  plataforma::Transporte par;
  double fim = 0;
};

struct Alocacao {
  plataforma::Soquete soquete;
  plataforma::Transporte retransmitido;
  double fim = 0;  // on the relay's monotonic clock
  Transacao tid{};
  Campos resposta;  // kept so that a retransmitted Allocate gets the same bytes
  plataforma::Soquete* escuta = nullptr;  // the listener that received the Allocate
  plataforma::Transporte cliente;
  std::map<std::string, double> permissoes;  // peer address -> expiry
  std::map<std::uint16_t, Canal> canais;
  std::map<plataforma::Transporte, std::uint16_t> canal_do_par;

  bool permite(const std::string& ip, double agora) const {
    const auto p = permissoes.find(ip);
    return p != permissoes.end() && p->second > agora;
  }

  // The live channel bound to `par`, if any. A number rebound to another
  // peer no longer stands for `par`, even though its old entry stays.
  std::optional<std::uint16_t> canal_para(const plataforma::Transporte& par, double agora) const {
    const auto n = canal_do_par.find(par);
    if (n == canal_do_par.end()) return std::nullopt;
    const auto c = canais.find(n->second);
    if (c == canais.end() || c->second.fim <= agora || !(c->second.par == par)) return std::nullopt;
    return n->second;
  }
};

}  // namespace canais
