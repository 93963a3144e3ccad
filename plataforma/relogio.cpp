#include "plataforma/relogio.h"

#include <chrono>

namespace plataforma {

double monotonico() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double agora() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::tm utc(double segundos_unix) {
  const std::time_t t = static_cast<std::time_t>(segundos_unix);
  std::tm u{};
#ifdef _WIN32
  gmtime_s(&u, &t);
#else
  gmtime_r(&t, &u);
#endif
  return u;
}

}  // namespace plataforma
