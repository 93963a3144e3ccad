// The loss relay: a minimal TURN server over UDP (RFC 8656), enough for a
// browser to measure packet loss between two of its own peer connections.
// It listens on `porta` on every private address of the computer whose
// self-probe passes, accepts one user with a password born in memory, and
// relays only between its own allocations, so it reaches no other program
// and no other computer.
//
// Thread-safety: construction and `fecha` run on the thread that opens and
// closes the service set, `roda` on a thread of its own between them.
// `enderecos` and `numero_de_alocacoes` may be called from any thread at any
// time, and so may `acorda`. Only the relay thread changes allocations; `_trava` guards the three
// maps that the other threads read.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plataforma/despertador.h"
#include "plataforma/evento.h"
#include "plataforma/soquete.h"
#include "servidor/canais/alocacao.h"
#include "servidor/canais/arredores.h"
#include "servidor/canais/stun.h"

namespace canais {

inline constexpr std::string_view TURN_USUARIO = "kestrom";
inline constexpr std::string_view TURN_REALM = "kestrom";
// 32 lower-case hexadecimal digits from the strong random source, made once
// per process and kept only in memory: clients keep their credentials when
// the service set reopens.
extern const std::string TURN_SENHA;
inline constexpr std::size_t TURN_MAX_ALOCACOES = 32;  // all clients together

class Retransmissor {
 public:
  // The addresses to listen on, sorted as text: the computer's private
  // ones, never loopback (see `confere`); on the monotonic clock.
  static Arredores do_sistema();

  // Opens the listeners it can (`confere`); an address that cannot be used
  // is reported once and skipped, so a taken port never fails this.
  Retransmissor(std::uint16_t porta, const plataforma::Evento& parar,
                Arredores arredores = do_sistema());
  Retransmissor(const Retransmissor&) = delete;
  Retransmissor& operator=(const Retransmissor&) = delete;

  // The relay loop; returns within 0.5 s of `parar` being set, at once if
  // `acorda` follows.
  void roda();
  // Wakes the loop from its wait, to look at its stop flag and its clock.
  // From any thread.
  void acorda();
  // Opens listeners on new private addresses whose self-probe passes and
  // closes those whose address has gone, with their allocations. The loop
  // runs it every 5 s. REQUIRES: on the relay thread, or while no loop runs.
  void confere();
  // Deletes every allocation and closes every listener. REQUIRES: `roda`
  // has returned.
  void fecha();

  std::vector<std::string> enderecos() const;  // sorted as text
  std::size_t numero_de_alocacoes() const;

 private:
  friend struct AcessoAoRetransmissor;  // the fuzz target drives the handlers directly

  // (listener address, client transport address)
  using Chave = std::pair<std::string, plataforma::Transporte>;

  // A socket the loop waits on: a listener (with its address) or an
  // allocation's socket, found again by descriptor since a datagram handled
  // earlier in the same round may have deleted it.
  struct Vigiado {
    plataforma::Soquete* soquete;  // not to be used for an allocation once handling starts
    const std::string* escuta;     // null for an allocation
    plataforma::Descritor descritor;
  };

  std::optional<std::string> _sonda(plataforma::Soquete& escuta, const std::string& ip);
  void _vence();
  void _apaga(std::map<Chave, Alocacao>::iterator alocacao);  // REQUIRES: _trava held
  // The live allocation whose relayed address is `par`, if any: the only
  // destinations that data from a client may have.
  Alocacao* _destino_valido(const plataforma::Transporte& par);

  // Receives and handles one datagram; false when none was waiting.
  bool _atende(const Vigiado& v);
  void _trata(plataforma::Soquete& escuta, const std::string& ip_da_escuta,
              const plataforma::Transporte& cliente, Vista datagrama);
  // A datagram from peer `par` to allocation `a`'s relayed address.
  void _do_par(Alocacao& a, const plataforma::Transporte& par, Vista dados);
  void _canal(Alocacao* a, const DadosDeCanal& dados);
  void _envia(Alocacao* a, const Mensagem& indicacao);
  void _entrega(const Alocacao& de, Alocacao& para, Vista dados);
  // The answer to a request, by the rows of the relay's request table.
  Bytes _pedido(const std::string& ip_da_escuta, plataforma::Soquete& escuta,
                const plataforma::Transporte& cliente, Vista datagrama, const Mensagem& m);
  Bytes _aloca(const std::string& ip_da_escuta, plataforma::Soquete& escuta,
               const plataforma::Transporte& cliente, const Mensagem& m);
  Bytes _refresca(std::map<Chave, Alocacao>::iterator a, const Mensagem& m);
  Bytes _erro_assinado(const Mensagem& m, int codigo, std::string_view frase) const;

  const std::uint16_t _porta;
  const plataforma::Evento& _parar;
  const Arredores _arredores;
  plataforma::Despertador _despertador;
  const Credencial _credencial;  // user, realm, this relay's nonce and key

  mutable std::mutex _trava;
  std::map<std::string, plataforma::Soquete> _escutas;  // GUARDED_BY(_trava) for changes
  std::map<Chave, Alocacao> _alocacoes;                 // GUARDED_BY(_trava) for changes
  std::map<plataforma::Descritor, Chave> _por_soquete;  // GUARDED_BY(_trava) for changes
  std::set<std::string> _avisados;                      // addresses whose failure has been logged

  // The relay thread's own buffers, kept between rounds.
  Bytes _recebido;
  std::vector<Vigiado> _vigiados;
  std::vector<const plataforma::Soquete*> _soquetes;
};

}  // namespace canais
