// The UDP echo: every datagram goes back to its sender exactly as it came,
// from the address the sender asked. There is one socket per address
// (loopback and each private address): bound to the wildcard address, the
// system would answer from the outgoing address, and a phone whose socket is
// connected to the address it asked drops every such reply. The socket set
// follows the computer's addresses every 5 seconds.
//
// Thread-safety: construction, `confere`, `roda` and `fecha` belong to one
// thread at a time (the opener, then the echo thread, then the closer once
// `roda` has returned). `enderecos` and `acorda` may be called from any
// thread at any time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "plataforma/despertador.h"
#include "plataforma/evento.h"
#include "plataforma/soquete.h"
#include "servidor/canais/arredores.h"

namespace canais {

class Eco {
 public:
  // The computer's echo addresses (rede::enderecos_do_eco, loopback first)
  // on the monotonic clock.
  static Arredores do_sistema();

  // Binds 127.0.0.1, whose failure throws std::system_error with the
  // system's text, then every other address of `arredores`. Port 0 takes a
  // free port on loopback and the same one everywhere else.
  Eco(std::uint16_t porta, const plataforma::Evento& parar, Arredores arredores = do_sistema());
  Eco(const Eco&) = delete;
  Eco& operator=(const Eco&) = delete;

  std::uint16_t porta() const { return _porta; }

  // Brings the socket set in line with the addresses of `arredores`: closes the
  // sockets of addresses that have gone and opens the new ones. An address
  // that cannot be bound is logged once for the life of this Eco and tried
  // again, silently, at the next sweep.
  void confere();
  // The addresses that have an open socket, sorted as text.
  std::vector<std::string> enderecos() const;
  // The echo loop: sweeps every 5 s of the clock; returns once `parar` is
  // set, at once if `acorda` follows.
  void roda();
  // Wakes the loop from its wait, to look at its stop flag and its clock.
  // From any thread.
  void acorda();
  // Closes every socket.
  void fecha();

 private:
  void _abre(const std::string& ip, bool obrigatorio);
  void _publica();

  std::uint16_t _porta;
  const plataforma::Evento& _parar;
  const Arredores _arredores;
  plataforma::Despertador _despertador;
  std::map<std::string, plataforma::Soquete> _soquetes;
  std::set<std::string> _avisados;

  mutable std::mutex _trava_da_lista;  // guards _lista, replaced whole
  std::shared_ptr<const std::vector<std::string>> _lista;
};

}  // namespace canais
