#include "plataforma/envio_em_partes.h"

namespace plataforma {

std::size_t EnvioEmPartes::proximas(Pecas& pecas) const noexcept {
  std::size_t n = 0;
  for (; n < _partes.size() && n < MAX_PECAS; ++n)
    pecas[n] = n == 0 ? _partes[0].subspan(_enviado) : _partes[n];
  return n;
}

void EnvioEmPartes::foram(std::size_t n) noexcept {
  // Past the parts that went whole (empty ones too), into the one that went
  // in part.
  while (!_partes.empty() && n >= _partes[0].size() - _enviado) {
    n -= _partes[0].size() - _enviado;
    _enviado = 0;
    _partes = _partes.subspan(1);
  }
  _enviado += n;
}

}  // namespace plataforma
