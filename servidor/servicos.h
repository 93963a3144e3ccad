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

class Servicos {
 public:
  // Opens the echo, the relay, the source and the HTTP listener, in that
  // order, and starts their threads. A socket error passes on as
  // std::system_error, and then nothing stays open.
  explicit Servicos(const Configuracao& c);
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
  struct Linha {
    std::thread linha;
    std::shared_ptr<plataforma::Evento> fim;  // set when the thread's work has ended
    std::function<void()> fecha_depois;       // closes the service's sockets once it has
    bool parou = false;
  };
  // Runs `trabalho` on a new thread; `trabalho` holds what it serves, so
  // that a thread left running after the wait still has it.
  void _inicia(const char* nome, std::function<void()> trabalho,
               std::function<void()> fecha_depois = {});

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
