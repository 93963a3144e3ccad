#include "servidor/portas.h"

#include <string>
#include <system_error>

#include "servidor/canais/porta_livre.h"

namespace servidor {

std::uint16_t porta_de(int valor) {
  if (valor < 0 || valor > 65535)
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "a porta " + std::to_string(valor) + " não existe (vão de 0 a 65535)");
  return static_cast<std::uint16_t>(valor);
}

bool pode_abrir(int porta, bool udp) {
  try {
    return canais::porta_livre(porta_de(porta), udp);
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace servidor
