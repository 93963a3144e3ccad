// Winsock's headers must come before the adapter list's.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>

#include "plataforma/erro.h"
#include "servidor/rede/interfaces.h"

namespace rede {

// The adapter name is the interface GUID in braces, as the list gives it.
MapaDePlacas le_adaptadores() {
  constexpr ULONG FLAGS =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG tamanho = 16 * 1024;
  std::vector<unsigned char> memoria;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  for (int tentativa = 0; tentativa < 4 && r == ERROR_BUFFER_OVERFLOW; ++tentativa) {
    memoria.resize(tamanho);
    r = ::GetAdaptersAddresses(AF_INET, FLAGS, nullptr,
                               reinterpret_cast<IP_ADAPTER_ADDRESSES*>(memoria.data()), &tamanho);
  }
  if (r == ERROR_NO_DATA) return {};
  if (r != NO_ERROR)
    throw std::system_error(plataforma::erro_do_sistema(static_cast<int>(r)),
                            "GetAdaptersAddresses");
  MapaDePlacas mapa;
  for (auto* a = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(memoria.data()); a; a = a->Next) {
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      const auto* s = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
      char texto[INET_ADDRSTRLEN] = {};
      if (!::inet_ntop(AF_INET, &s->sin_addr, texto, sizeof texto)) continue;
      mapa[texto] = a->AdapterName ? std::optional<std::string>(a->AdapterName) : std::nullopt;
    }
  }
  return mapa;
}

}  // namespace rede
