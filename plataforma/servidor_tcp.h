// A threaded TCP listener on an interruptible wait: each accepted connection
// runs its handler on a detached thread of its own, which the process does
// not wait for when it ends. When the handler returns, the listener shuts
// the sending direction and closes the connection (unless the handler took
// it). A connection whose thread cannot be started is closed, and the loop
// goes on.
//
// Thread-safety: `serve` runs on one thread; `para` and `fecha` may be
// called from another. Connections already accepted outlive the listener.
#pragma once

#include <cstdint>
#include <functional>
#include <system_error>

#include "plataforma/escuta.h"
#include "plataforma/evento.h"
#include "plataforma/soquete.h"

namespace plataforma {

class ServidorTcp {
 public:
  // The connection and the peer's transport address. A handler that throws
  // ends only its own connection.
  using Tratador = std::function<void(Soquete& conexao, const Transporte& par)>;
  // Told of an accept that failed or a connection thread that could not
  // start (out of descriptors, memory or threads for a moment).
  using Falha = std::function<void(const Transporte& par, const std::system_error& erro)>;
  // Runs a connection's work on a new detached thread; throws
  // std::system_error when no thread can be had. Replaceable in tests.
  using Lanca = std::function<void(std::function<void()> trabalho)>;

  // Sets address reuse, binds `onde` and listens with the system's longest
  // queue (FILA_MAXIMA); a port that cannot be bound throws
  // std::system_error with the system's text.
  ServidorTcp(const Transporte& onde, Tratador tratador, Falha falha = {}, Lanca lanca = {});
  ~ServidorTcp();
  ServidorTcp(const ServidorTcp&) = delete;
  ServidorTcp& operator=(const ServidorTcp&) = delete;

  std::uint16_t porta() const { return _escuta.porta(); }

  void serve();  // the accept loop, until `para`
  void para();   // stops the loop at once and waits until it has stopped
  void fecha();  // releases the listening socket

 private:
  // Reports, closes the connection that got no thread, and pauses.
  void _falhou(const Transporte& par, const std::system_error& erro, Soquete* conexao = nullptr);

  Escuta _escuta;
  const Tratador _tratador;
  const Falha _falha;
  const Lanca _lanca;
  Evento _parar;
  Evento _parado;
};

}  // namespace plataforma
