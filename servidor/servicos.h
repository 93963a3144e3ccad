// The service set: the four network services of one configuration record,
// opened and closed together (the UDP echo, the loss relay, the TCP source
// and the HTTP listener), each served by a thread of its own. Also the
// reopening that the main loop runs after a change of ports or name.
//
// Thread-safety: only the first thread (start-up, then the main loop)
// opens, closes and replaces a set. The HTTP connections reach the echo and
// the relay through the listener's references, which keep them alive.
#pragma once

#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "plataforma/evento.h"
#include "servidor/config/configuracao.h"

namespace canais {
class Eco;
class Retransmissor;
}  // namespace canais

namespace plataforma {
class ServidorTcp;
}  // namespace plataforma

namespace servidor {

// The socket error of the service that could not open, with its port: at
// start-up, the port that the warning names.
class PortaQueNaoAbriu : public std::system_error {
 public:
  PortaQueNaoAbriu(int numero, const std::system_error& erro)
      : std::system_error(erro), porta(numero) {}
  int porta;
};

class Servicos {
 public:
  // Starts one service thread running its argument; the system's threads by
  // default. A failure throws std::system_error, as std::thread does.
  using Arranque = std::function<std::thread(std::function<void()>)>;
  static std::thread arranca(std::function<void()> trabalho);

  // Opens the echo, the relay, the source and the HTTP listener, in that
  // order, and starts their threads. All or nothing: a socket error passes
  // on as PortaQueNaoAbriu, a thread that cannot start as std::system_error,
  // and then nothing stays open or running.
  explicit Servicos(const Configuracao& c, const Arranque& arranque = arranca);
  ~Servicos();
  Servicos(const Servicos&) = delete;
  Servicos& operator=(const Servicos&) = delete;

  // The record the set was opened with.
  const Configuracao& config() const { return _config; }

  // Stops the loops and closes the listening sockets; waits at most 2 s for
  // each thread. Connections already accepted go on. A second call does
  // nothing.
  void fecha();

 private:
  // One service's thread, listed before any starts. `trabalho` holds what
  // it serves, so that a thread left running after the wait still has it.
  struct Linha {
    Linha(const char* n, std::function<void()> t, std::function<void()> p, std::function<void()> f)
        : nome(n), trabalho(std::move(t)), para(std::move(p)), fecha_depois(std::move(f)) {}
    const char* nome;
    std::function<void()> trabalho;
    std::function<void()> para;          // stops a listener's loop before the wait
    std::function<void()> fecha_depois;  // closes the service's sockets once it has ended
    std::thread linha;                   // not joinable while it has not started
    std::shared_ptr<plataforma::Evento> fim = std::make_shared<plataforma::Evento>();
    bool parou = false;
  };
  void _inicia(Linha& l, const Arranque& arranque);

  const Configuracao _config;
  const std::shared_ptr<plataforma::Evento> _parar;  // the echo's and the relay's stop
  std::shared_ptr<canais::Eco> _eco;
  std::shared_ptr<canais::Retransmissor> _retransmissor;
  std::shared_ptr<plataforma::ServidorTcp> _fonte;
  std::shared_ptr<plataforma::ServidorTcp> _http;
  std::vector<Linha> _linhas;  // echo, relay, source, HTTP
  bool _fechado = false;
};

// The main loop's reopening: closes `servicos` and opens a set on the ports
// in force. When that fails, the previous record goes back in force and
// into servidor.json, and a set opens on it; if that fails as well, the
// error passes on and `servicos` stays empty. Then `anuncia` runs, the
// launcher hears the HTTP port and the log the new ports.
void reabre(std::unique_ptr<Servicos>& servicos, const std::function<void()>& anuncia);

}  // namespace servidor
