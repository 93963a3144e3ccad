// The HTTP listener: one IPv4 socket on 0.0.0.0, one detached thread per
// accepted connection running a Medida, and the error filter that keeps a
// client's departure out of the log.
//
// `serve` runs on one thread; `para` and `fecha` may be called from another.
// Connections already accepted outlive the listener.
#pragma once

#include <cstdint>

#include "plataforma/evento.h"
#include "plataforma/soquete.h"

namespace servidor {

class ServidorHttp {
 public:
  // Binds and listens; a taken port throws std::system_error.
  explicit ServidorHttp(std::uint16_t porta);
  ~ServidorHttp();
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::uint16_t porta() const { return _porta; }

  void serve();  // the accept loop, until `para`
  void para();   // asks the loop to stop and waits for it (about 0.5 s at most)
  void fecha();  // closes the listening socket

 private:
  plataforma::Soquete _escuta;
  std::uint16_t _porta;
  plataforma::Evento _parar;
  plataforma::Evento _parado;
};

}  // namespace servidor
