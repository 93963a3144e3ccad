#include "plataforma/adaptadores_windows.h"
#include "servidor/rede/interfaces.h"

namespace rede {

// The adapter name is the interface GUID in braces, as the list gives it.
MapaDePlacas le_adaptadores() {
  const plataforma::Adaptadores lista;
  MapaDePlacas mapa;
  for (const IP_ADAPTER_ADDRESSES* a = lista.primeiro(); a; a = a->Next) {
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
