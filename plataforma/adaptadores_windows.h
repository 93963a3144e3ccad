// The system's IPv4 adapter list (GetAdaptersAddresses without anycast,
// multicast or DNS-server entries), for the Windows files that walk it.
#pragma once

// Winsock's headers must come before the adapter list's.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>

namespace plataforma {

// The list as the system writes it, read from the first adapter (nullptr
// when there is none) by following `Next`. Throws std::system_error with the
// system's text when the list cannot be read.
class Adaptadores {
 public:
  Adaptadores();
  const IP_ADAPTER_ADDRESSES* primeiro() const {
    return _memoria.empty() ? nullptr
                            : reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(_memoria.data());
  }

 private:
  std::vector<unsigned char> _memoria;
};

}  // namespace plataforma
