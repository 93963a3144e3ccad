#include "servidor/rede/ipv4.h"

#include <algorithm>

namespace rede {
namespace {

constexpr std::uint32_t ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

struct Bloco {
  std::uint32_t base;
  int prefixo;
  constexpr bool contem(std::uint32_t x) const {
    const std::uint32_t mascara = ~std::uint32_t{0} << (32 - prefixo);  // prefixo >= 1
    return (x & mascara) == base;
  }
};

constexpr Bloco LOOPBACK{ip(127, 0, 0, 0), 8};
constexpr Bloco ENLACE_LOCAL{ip(169, 254, 0, 0), 16};

// Not globally reachable, loopback included.
constexpr Bloco LOCAIS[] = {
    {ip(0, 0, 0, 0), 8},           // this network
    {ip(10, 0, 0, 0), 8},          // private use
    LOOPBACK,                      // loopback
    ENLACE_LOCAL,                  // link-local
    {ip(172, 16, 0, 0), 12},       // private use
    {ip(192, 0, 0, 0), 24},        // protocol assignments, less GLOBAIS
    {ip(192, 0, 2, 0), 24},        // documentation
    {ip(192, 168, 0, 0), 16},      // private use
    {ip(198, 18, 0, 0), 15},       // benchmarking
    {ip(198, 51, 100, 0), 24},     // documentation
    {ip(203, 0, 113, 0), 24},      // documentation
    {ip(240, 0, 0, 0), 4},         // reserved
    {ip(255, 255, 255, 255), 32},  // limited broadcast
};

// The two anycast assignments inside 192.0.0.0/24 that are globally reachable.
constexpr std::uint32_t GLOBAIS[] = {ip(192, 0, 0, 9), ip(192, 0, 0, 10)};

bool digito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::uint32_t> ipv4_de(std::string_view texto) {
  constexpr std::size_t MAX_DIGITOS = 3;
  std::uint32_t valor = 0;
  for (int parte = 0; parte < 4; ++parte) {
    if (parte > 0) {
      if (texto.empty() || texto.front() != '.') return std::nullopt;
      texto.remove_prefix(1);
    }
    std::size_t n = 0;
    std::uint32_t v = 0;
    while (n < texto.size() && n <= MAX_DIGITOS && digito(texto[n]))
      v = v * 10 + static_cast<std::uint32_t>(texto[n++] - '0');
    if (n == 0 || n > MAX_DIGITOS || v > 255 || (n > 1 && texto[0] == '0')) return std::nullopt;
    texto.remove_prefix(n);
    valor = valor << 8 | v;
  }
  if (!texto.empty()) return std::nullopt;
  return valor;
}

bool rede_local(std::string_view texto) {
  const std::optional<std::uint32_t> x = ipv4_de(texto);
  if (!x) return false;
  if (std::find(std::begin(GLOBAIS), std::end(GLOBAIS), *x) != std::end(GLOBAIS)) return false;
  return std::any_of(std::begin(LOCAIS), std::end(LOCAIS),
                     [&](const Bloco& b) { return b.contem(*x); });
}

bool loopback(std::uint32_t x) { return LOOPBACK.contem(x); }

bool enlace_local(std::uint32_t x) { return ENLACE_LOCAL.contem(x); }

}  // namespace rede
