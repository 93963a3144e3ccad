#include "servidor/canais/porta_livre.h"

#include <system_error>

#include "plataforma/soquete.h"
#include "servidor/rede/interfaces.h"

namespace canais {

bool udp_livre(std::uint16_t porta, const std::vector<std::string>& enderecos) {
  for (const std::string& ip : enderecos) {
    try {
      plataforma::Soquete::udp().liga(ip, porta);
    } catch (const std::system_error& e) {
      // The list may be up to 5 s old: an address gone since then holds no
      // port, and the echo's next sweep drops it too. Loopback never goes.
      if (ip != "127.0.0.1" && e.code() == std::errc::address_not_available) continue;
      return false;
    }
  }
  return true;
}

bool tcp_livre(std::uint16_t porta) {
  try {
    plataforma::Soquete s = plataforma::Soquete::tcp();
    s.reutiliza_endereco();
    s.liga("0.0.0.0", porta);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool porta_livre(std::uint16_t porta, bool udp) {
  return udp ? udp_livre(porta, rede::enderecos_do_eco()) : tcp_livre(porta);
}

}  // namespace canais
