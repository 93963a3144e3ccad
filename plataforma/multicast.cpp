// Group membership and the sending interface, alike on every system.
#include "plataforma/multicast.h"

#include "plataforma/ipv4.h"
#include "plataforma/opcao_de_soquete.h"

#ifdef _WIN32
#undef interface  // a macro of objbase.h, and a name here
#endif

namespace plataforma {
namespace {

ip_mreq grupo_na_interface(const std::string& grupo, const std::string& interface) {
  ip_mreq m{};
  m.imr_multiaddr = ipv4::endereco(grupo);
  m.imr_interface = ipv4::endereco(interface);
  return m;
}

}  // namespace

void entra_no_grupo(Soquete& s, const std::string& grupo, const std::string& interface) {
  try {
    opcao(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, grupo_na_interface(grupo, interface),
          "setsockopt IP_ADD_MEMBERSHIP");
  } catch (const std::system_error& e) {
    // Already a member through another address of the same interface: fine.
    if (e.code() != std::errc::address_in_use) throw;
  }
}

void sai_do_grupo(Soquete& s, const std::string& grupo, const std::string& interface) noexcept {
  try {
    opcao(s, IPPROTO_IP, IP_DROP_MEMBERSHIP, grupo_na_interface(grupo, interface),
          "setsockopt IP_DROP_MEMBERSHIP");
  } catch (const std::system_error&) {
    // The interface may be gone already, and the membership with it.
  }
}

void multicast_pela_interface(Soquete& s, const std::string& interface) {
  opcao(s, IPPROTO_IP, IP_MULTICAST_IF, ipv4::endereco(interface), "setsockopt IP_MULTICAST_IF");
}

}  // namespace plataforma
