#include "plataforma/descritores.h"

namespace plataforma {

// Winsock counts no sockets against a descriptor limit.
void eleva_limite_de_descritores() noexcept {}

std::optional<std::size_t> limite_de_descritores() noexcept { return std::nullopt; }

}  // namespace plataforma
