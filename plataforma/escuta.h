// A listening TCP socket whose wait for the next connection another thread
// can cut short: a loop that waits in `aceita` sees a stop at once instead of
// at the end of its wait, so a reopening on new ports does not linger.
//
// When the process is out of descriptors, a connection would wait in the
// queue, and every wait would find it there at once: descriptors held in
// reserve take it, so that it is closed and its peer named.
//
// `aceita` runs on one thread; `interrompe` may come from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plataforma/despertador.h"
#include "plataforma/soquete.h"

namespace plataforma {

class Escuta {
 public:
  // SO_REUSEADDR (a port whose connections are still closing binds again at
  // once), bind, listen; a port that cannot be bound throws std::system_error.
  Escuta(const std::string& ip, std::uint16_t porta, int fila);

  std::uint16_t porta() const { return _porta; }

  // The next connection; nothing after `segundos`, or at once after
  // `interrompe`. Out of descriptors, it closes the waiting connection and
  // throws, with `par` naming its peer (left as it was when no reserve was
  // at hand and the connection still waits).
  std::optional<Soquete> aceita(double segundos, Transporte* par = nullptr);
  void interrompe();
  void fecha() noexcept { _soquete.fecha(); }

 private:
  void _reserva_descritores() noexcept;

  Soquete _soquete;
  // Two: one for the connection, one left free while its failure is
  // reported (a sanitizer's checks then open a pipe). Taken again at the
  // next accept.
  Soquete _reserva[2];
  std::uint16_t _porta;
  Despertador _despertador;
};

}  // namespace plataforma
