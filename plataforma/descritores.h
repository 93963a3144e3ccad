// The process's limit of open descriptors, which every accepted connection
// counts against: raised at start so that the caps on connections, not the
// system's default soft limit, decide how many clients are served.
//
// Thread-safe (the limit is the process's).
#pragma once

#include <cstddef>
#include <optional>

namespace plataforma {

// Raises the soft limit to the hard limit. Nothing is done where sockets
// have no such limit (Windows).
void eleva_limite_de_descritores() noexcept;

// The soft limit in force; nothing where sockets have no such limit.
std::optional<std::size_t> limite_de_descritores() noexcept;

}  // namespace plataforma
