#include <algorithm>
#include <array>
#include <cstddef>

#include "plataforma/zeros.h"

namespace plataforma {

// One constant block, sent again and again: Windows offers no send by
// reference from memory that would beat it.
void envia_zeros(Soquete& s, std::uint64_t n) {
  static constexpr std::array<std::byte, 65536> ZEROS{};
  while (n > 0) {
    const auto passo = static_cast<std::size_t>(std::min<std::uint64_t>(n, ZEROS.size()));
    s.envia_tudo(std::span(ZEROS).first(passo));
    n -= passo;
  }
}

}  // namespace plataforma
