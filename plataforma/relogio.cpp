#include "plataforma/relogio.h"

#include <chrono>

namespace plataforma {

double monotonico() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double agora() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace plataforma
