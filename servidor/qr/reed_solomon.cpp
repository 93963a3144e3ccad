#include "servidor/qr/reed_solomon.h"

#include <algorithm>
#include <array>

namespace qr {
namespace {

// x^8 + x^4 + x^3 + x^2 + 1, the field polynomial of ISO/IEC 18004.
constexpr unsigned POLINOMIO_DO_CORPO = 0x11D;
constexpr unsigned ORDEM_DO_GRUPO = 255;  // of the nonzero elements under product

// Powers of 2 and their logarithms, so that a product is two look-ups.
struct Logaritmos {
  std::array<std::uint8_t, ORDEM_DO_GRUPO> potencia{};
  std::array<std::uint8_t, 256> logaritmo{};
};

constexpr Logaritmos LOGARITMOS = [] {
  Logaritmos t;
  unsigned x = 1;
  for (unsigned i = 0; i < ORDEM_DO_GRUPO; ++i) {
    t.potencia[i] = static_cast<std::uint8_t>(x);
    t.logaritmo[x] = static_cast<std::uint8_t>(i);
    x <<= 1;
    if (x & 0x100) x ^= POLINOMIO_DO_CORPO;
  }
  return t;
}();

std::uint8_t multiplica(std::uint8_t a, std::uint8_t b) {
  if (a == 0 || b == 0) return 0;
  return LOGARITMOS.potencia[(LOGARITMOS.logaritmo[a] + LOGARITMOS.logaritmo[b]) % ORDEM_DO_GRUPO];
}

// Coefficients of (x - 2^0)(x - 2^1)...(x - 2^(grau-1)), highest power first,
// the leading 1 left out.
std::vector<std::uint8_t> gerador(int grau) {
  std::vector<std::uint8_t> g(static_cast<std::size_t>(grau), 0);
  g.back() = 1;
  for (int i = 0; i < grau; ++i) {
    // Times (x - 2^i); in GF(2^8) subtraction is XOR.
    const std::uint8_t raiz = LOGARITMOS.potencia[static_cast<std::size_t>(i)];
    for (std::size_t j = 0; j < g.size(); ++j) {
      g[j] = multiplica(g[j], raiz);
      if (j + 1 < g.size()) g[j] ^= g[j + 1];
    }
  }
  return g;
}

}  // namespace

std::vector<std::uint8_t> correcao_reed_solomon(std::span<const std::uint8_t> dados, int quantos) {
  // The remainder of dados(x) * x^quantos divided by the generator, by long
  // division in a shift register.
  const std::vector<std::uint8_t> g = gerador(quantos);
  std::vector<std::uint8_t> resto(g.size(), 0);
  for (const std::uint8_t d : dados) {
    const std::uint8_t fator = d ^ resto.front();
    std::copy(resto.begin() + 1, resto.end(), resto.begin());
    resto.back() = 0;
    for (std::size_t j = 0; j < resto.size(); ++j) resto[j] ^= multiplica(g[j], fator);
  }
  return resto;
}

}  // namespace qr
