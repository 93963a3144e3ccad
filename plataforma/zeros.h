// Zero bytes sent on a stream socket from one shared block that never
// changes. Where the system allows it, the block's pages go to the network
// stack by reference, so a long download costs no copy per send.
//
// Thread-safe: any number of connections send from the block at once.
#pragma once

#include <cstdint>

#include "plataforma/soquete.h"

namespace plataforma {

// Sends `n` zero bytes on `s`, all of them, or throws std::system_error. A
// peer that went away is an error value (see conexao_perdida), never a signal.
void envia_zeros(Soquete& s, std::uint64_t n);

}  // namespace plataforma
