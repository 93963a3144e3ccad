#include "plataforma/evento.h"

#include <chrono>

namespace plataforma {

void Evento::sinaliza() {
  {
    std::lock_guard<std::mutex> g(_trava);
    _sinalizado = true;
  }
  _mudou.notify_all();
}

void Evento::limpa() {
  std::lock_guard<std::mutex> g(_trava);
  _sinalizado = false;
}

bool Evento::sinalizado() const {
  std::lock_guard<std::mutex> g(_trava);
  return _sinalizado;
}

bool Evento::espera(double segundos) const {
  std::unique_lock<std::mutex> g(_trava);
  return _mudou.wait_for(g, std::chrono::duration<double>(segundos),
                         [this] { return _sinalizado; });
}

}  // namespace plataforma
