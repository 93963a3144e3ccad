// Whether a port could be opened right now the way the services open it:
// the check before a port change is accepted. It only binds and closes its
// own sockets.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace canais {

// UDP (`udp` true): on every echo address, loopback first
// (rede::enderecos_do_eco). TCP: on 0.0.0.0, as the listeners bind.
bool porta_livre(std::uint16_t porta, bool udp);

// The UDP form over given addresses: false at the first bind that fails,
// except for an address other than loopback that the computer no longer
// holds, which is skipped.
bool udp_livre(std::uint16_t porta, const std::vector<std::string>& enderecos);
// The TCP form. Address reuse is set as the listeners set it, so that a port
// closed a moment ago, with connections still finishing, reads as free.
bool tcp_livre(std::uint16_t porta);

}  // namespace canais
