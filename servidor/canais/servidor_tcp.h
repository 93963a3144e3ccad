// A threaded TCP listener: each accepted connection runs its handler on a
// detached thread of its own, which the process does not wait for when it
// ends. When the handler returns, the listener shuts the sending direction
// and closes the connection.
//
// Thread-safety: `serve` runs on one thread; `desliga` and `fecha` may be
// called from another. Connections already accepted outlive the listener.
#pragma once

#include <cstdint>
#include <functional>

#include "plataforma/escuta.h"
#include "plataforma/evento.h"
#include "plataforma/soquete.h"

namespace canais {

class ServidorTcp {
 public:
  using Tratador = std::function<void(plataforma::Soquete& conexao)>;

  // Sets address reuse, binds `onde` and listens; a port that cannot be
  // bound throws std::system_error with the system's text.
  ServidorTcp(const plataforma::Transporte& onde, Tratador tratador);
  ~ServidorTcp();
  ServidorTcp(const ServidorTcp&) = delete;
  ServidorTcp& operator=(const ServidorTcp&) = delete;

  std::uint16_t porta() const { return _escuta.porta(); }

  void serve();    // the accept loop, until `desliga`
  void desliga();  // stops the loop at once and waits until it has stopped
  void fecha();    // releases the listening socket

 private:
  plataforma::Escuta _escuta;
  Tratador _tratador;
  plataforma::Evento _parar;
  plataforma::Evento _parado;
};

}  // namespace canais
