// The UDP sockets that the echo and the relay serve from. One thread serves
// each service, and a flood of datagrams at a listener (anyone on the
// network can send one) shares its queue with the measurement's own
// packets: the system's default receive buffer holds only moments of such a
// flood, and a short delay of the thread then shows as loss that the
// network never had.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plataforma/soquete.h"

namespace canais {

// What each socket asks for. A small datagram costs Linux about 830 bytes
// of buffer: at 100,000 a second its default 208 KiB holds 2.5 ms of them,
// and this about 100 ms (Linux grants twice the request, for its own
// bookkeeping).
inline constexpr std::size_t BUFFER_DE_RECEPCAO = 4 << 20;

// A UDP socket with that receive buffer, bound to (ip, porta). A system that
// grants less (Linux caps it at net.core.rmem_max) or refuses the option
// leaves the socket as it gives it; a failed bind throws std::system_error.
plataforma::Soquete udp_de_servico(const std::string& ip, std::uint16_t porta);

}  // namespace canais
