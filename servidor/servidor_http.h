// The HTTP listener: one IPv4 socket on 0.0.0.0, one detached thread per
// accepted connection running a Medida, and the error filter that keeps a
// client's departure out of the log.
//
// `liga` comes before `serve`; `serve` runs on one thread; `para` and
// `fecha` may be called from another. Connections already accepted outlive
// the listener, and keep the echo and the relay it gave them.
#pragma once

#include <cstdint>
#include <memory>

#include "plataforma/escuta.h"
#include "plataforma/evento.h"
#include "servidor/medida.h"

namespace servidor {

class ServidorHttp {
 public:
  // Binds and listens; a taken port throws std::system_error.
  explicit ServidorHttp(std::uint16_t porta);
  ~ServidorHttp();
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::uint16_t porta() const { return _escuta.porta(); }

  // The echo and the relay of this listener's service set, which the state
  // and the relay's credentials report.
  void liga(std::shared_ptr<const canais::Eco> eco,
            std::shared_ptr<const canais::Retransmissor> retransmissor);

  void serve();  // the accept loop, until `para`
  void para();   // stops the loop at once and waits until it has stopped
  void fecha();  // closes the listening socket

 private:
  plataforma::Escuta _escuta;
  plataforma::Evento _parar;
  plataforma::Evento _parado;
  CanaisLaterais _canais;
};

}  // namespace servidor
