#include "lancador/crc32.h"

#include <array>

namespace lancador {
namespace {

constexpr std::uint32_t POLINOMIO = 0xEDB88320;

// Built by the compiler: no call can run before the table exists.
constexpr std::array<std::uint32_t, 256> TABELA = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ POLINOMIO : c >> 1;
    t[n] = c;
  }
  return t;
}();

}  // namespace

std::uint32_t crc32_atualiza(std::uint32_t crc, const std::uint8_t* bloco, std::size_t tamanho) {
  crc = ~crc;
  for (std::size_t i = 0; i < tamanho; ++i) crc = (crc >> 8) ^ TABELA[(crc ^ bloco[i]) & 0xFF];
  return ~crc;
}

}  // namespace lancador
