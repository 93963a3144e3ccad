// IPv4 address text: the strict dotted-quad parse, and which addresses belong
// to the local network (loopback and the blocks that are not globally
// reachable). Pure functions.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rede {

// The address of "a.b.c.d" in host byte order: exactly four parts, each one to
// three ASCII digits with no leading zero, each at most 255. Anything else
// (a host name, a port, blanks, "192.168.001.1", "127.1") gives nothing.
std::optional<std::uint32_t> ipv4_de(std::string_view texto);

// True for a loopback or private address: the blocks that the IANA
// special-purpose registry marks as not globally reachable. The shared space
// 100.64.0.0/10 and multicast are not local. Text that is not an address
// gives false.
bool rede_local(std::string_view texto);

// The loopback block 127.0.0.0/8 and the link-local block 169.254.0.0/16.
bool loopback(std::uint32_t ip);
bool enlace_local(std::uint32_t ip);

}  // namespace rede
