// A flag that threads wait on: the stop signal of the service loops and the
// wake-up of the main loop.
//
// Thread-safe.
#pragma once

#include <condition_variable>
#include <mutex>

namespace plataforma {

class Evento {
 public:
  void sinaliza();
  void limpa();
  bool sinalizado() const;
  // True if the flag is set now or becomes set within `segundos`.
  bool espera(double segundos) const;

 private:
  mutable std::mutex _trava;
  mutable std::condition_variable _mudou;
  bool _sinalizado = false;
};

}  // namespace plataforma
