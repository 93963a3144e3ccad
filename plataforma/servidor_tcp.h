// A threaded TCP listener on an interruptible wait: each accepted connection
// runs its handler on a detached thread of its own, which the process does
// not wait for when it ends. When the handler returns, the listener shuts
// the sending direction and closes the connection (unless the handler took
// it). The connections are capped per client address and in all (Vagas):
// past a cap a connection gets its refusal at once, on the accept loop, and
// is closed. A connection that gets no descriptor or whose thread cannot be
// started is closed and reported, and the loop goes on at once.
//
// Thread-safety: `serve` runs on one thread; `para` and `fecha` may be
// called from another. Connections already accepted outlive the listener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <system_error>

#include "plataforma/escuta.h"
#include "plataforma/evento.h"
#include "plataforma/soquete.h"
#include "plataforma/vagas.h"

namespace plataforma {

class ServidorTcp {
 public:
  // The connection, the peer's transport address and the connection's
  // place, through which a connection waiting idle lets a newer one of its
  // address take over. A handler that throws ends only its own connection.
  using Tratador = std::function<void(Soquete& conexao, const Transporte& par, Vagas::Vaga& vaga)>;
  // Told of an accept that failed or a connection thread that could not
  // start (out of descriptors, memory or threads for a moment).
  using Falha = std::function<void(const Transporte& par, const std::system_error& erro)>;
  // What a connection past a cap is told before it is closed, on a socket
  // that never waits (a send that would wait fails instead). Nothing by
  // default: the connection is just closed.
  using Recusa = std::function<void(Soquete& conexao)>;
  // Runs a connection's work on a new detached thread; throws
  // std::system_error when no thread can be had. Replaceable in tests.
  using Lanca = std::function<void(std::function<void()> trabalho)>;

  // Sets address reuse, binds `onde` and listens with the system's longest
  // queue (FILA_MAXIMA); a port that cannot be bound throws
  // std::system_error with the system's text.
  ServidorTcp(const Transporte& onde, Tratador tratador, Falha falha = {}, Recusa recusa = {},
              Lanca lanca = {}, Limites limites = limites_padrao());
  ~ServidorTcp();
  ServidorTcp(const ServidorTcp&) = delete;
  ServidorTcp& operator=(const ServidorTcp&) = delete;

  std::uint16_t porta() const { return _escuta.porta(); }

  void serve();  // the accept loop, until `para`
  void para();   // stops the loop at once and waits until it has stopped
  void fecha();  // releases the listening socket

 private:
  // Reports and closes the connection that got no thread. A failure that
  // named no peer left its connection waiting in the queue: a short pause
  // then keeps the loop from spinning on it.
  void _falhou(const Transporte& par, const std::system_error& erro, Soquete* conexao = nullptr);
  void _dispensa(Soquete& conexao) noexcept;  // a connection past a cap

  Escuta _escuta;
  const Tratador _tratador;
  const Falha _falha;
  const Recusa _recusa;
  const Lanca _lanca;
  const std::shared_ptr<Vagas> _vagas;
  Evento _parar;
  Evento _parado;
};

}  // namespace plataforma
