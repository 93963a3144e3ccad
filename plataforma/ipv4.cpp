#include "plataforma/ipv4.h"

#include <system_error>

namespace plataforma::ipv4 {

in_addr endereco(const std::string& ip) {
  in_addr a{};
  if (::inet_pton(AF_INET, ip.c_str(), &a) != 1)
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "endereço " + ip);
  return a;
}

std::string texto(const in_addr& a) {
  char t[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, t, sizeof t);
  return t;
}

sockaddr_in endereco(const std::string& ip, std::uint16_t porta) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr = endereco(ip);
  return a;
}

sockaddr_in endereco(const Remetente& r) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(r.porta);
  a.sin_addr.s_addr = htonl(r.ip);
  return a;
}

Transporte transporte(const sockaddr_in& a) { return {texto(a.sin_addr), ntohs(a.sin_port)}; }

}  // namespace plataforma::ipv4
