#include "servidor/canais/udp_de_servico.h"

#include <system_error>

namespace canais {

plataforma::Soquete udp_de_servico(const std::string& ip, std::uint16_t porta) {
  plataforma::Soquete s = plataforma::Soquete::udp();
  try {
    s.buffer_de_recepcao(BUFFER_DE_RECEPCAO);
  } catch (const std::system_error&) {
    // The default buffer still serves, only with less room for a burst.
  }
  s.liga(ip, porta);
  return s;
}

}  // namespace canais
