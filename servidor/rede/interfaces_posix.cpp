#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>

#include "plataforma/erro.h"
#include "servidor/rede/interfaces.h"

namespace rede {

MapaDePlacas le_adaptadores() {
  ifaddrs* lista = nullptr;
  if (::getifaddrs(&lista) != 0) plataforma::falha("getifaddrs");
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> dono(lista, ::freeifaddrs);
  MapaDePlacas mapa;
  for (const ifaddrs* i = lista; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in a;
    std::memcpy(&a, i->ifa_addr, sizeof a);
    char texto[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &a.sin_addr, texto, sizeof texto)) continue;
    std::optional<std::string> placa;
    if (i->ifa_name) {
      // An address label such as "eth0:1" names its adapter before the
      // colon, which no interface name may hold.
      std::string nome = i->ifa_name;
      placa = nome.substr(0, nome.find(':'));
    }
    mapa[texto] = std::move(placa);  // the later adapter wins
  }
  return mapa;
}

}  // namespace rede
