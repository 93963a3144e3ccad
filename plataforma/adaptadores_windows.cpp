#include "plataforma/adaptadores_windows.h"

#include <system_error>

#include "plataforma/erro.h"

namespace plataforma {

Adaptadores::Adaptadores() {
  constexpr ULONG FLAGS =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list can grow between the call that sizes it and the one that fills it.
  ULONG tamanho = 16 * 1024;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  for (int tentativa = 0; tentativa < 4 && r == ERROR_BUFFER_OVERFLOW; ++tentativa) {
    _memoria.resize(tamanho);
    r = ::GetAdaptersAddresses(AF_INET, FLAGS, nullptr,
                               reinterpret_cast<IP_ADAPTER_ADDRESSES*>(_memoria.data()), &tamanho);
  }
  if (r == ERROR_NO_DATA) {
    _memoria.clear();
    return;
  }
  if (r != NO_ERROR)
    throw std::system_error(erro_do_sistema(static_cast<int>(r)), "GetAdaptersAddresses");
}

}  // namespace plataforma
