#include <sys/resource.h>

#include "plataforma/descritores.h"

namespace plataforma {

void eleva_limite_de_descritores() noexcept {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == r.rlim_max) return;
  rlimit pedido = r;
  pedido.rlim_cur = r.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &pedido) == 0) return;
  // An unlimited hard limit is not granted as a soft one (Linux caps it at
  // fs.nr_open, macOS at OPEN_MAX): the largest common ceiling then.
  constexpr rlim_t TETO = 1 << 20;
  if (r.rlim_cur < TETO) {
    pedido.rlim_cur = TETO;
    ::setrlimit(RLIMIT_NOFILE, &pedido);
  }
}

std::optional<std::size_t> limite_de_descritores() noexcept {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::size_t>(r.rlim_cur);
}

}  // namespace plataforma
