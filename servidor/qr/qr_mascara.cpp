#include "servidor/qr/qr_mascara.h"

#include <cstdlib>
#include <vector>

namespace qr {
namespace {

// Penalty weights N1 to N4 of the standard.
constexpr long N1 = 3;   // a run of 5 same-colour modules, plus 1 a module beyond
constexpr long N2 = 3;   // each 2x2 block of one colour
constexpr long N3 = 40;  // each finder-like 1:1:3:1:1 pattern beside 4 light modules
constexpr long N4 = 10;  // each 5 % by which the dark share strays from 50 %
constexpr int CORRIDA_MINIMA = 5;

// The run lengths of one line into `c`, light and dark by turns from a light
// one (empty when the line opens dark) to a light one (empty when it ends
// dark): odd indexes are dark.
void corridas(std::span<const std::uint8_t> modulos, int inicio, int passo, int lado,
              std::vector<int>& c) {
  c.assign(1, 0);
  for (int i = 0; i < lado; ++i) {
    const bool escura = modulos[static_cast<std::size_t>(inicio + i * passo)] != 0;
    const bool corrida_escura = c.size() % 2 == 0;
    if (escura == corrida_escura) {
      ++c.back();
    } else {
      c.push_back(1);
    }
  }
  if (c.size() % 2 == 0) c.push_back(0);
}

// Rules 1 and 3 over one line; `c` is room for its runs.
long penalidade_da_linha(std::span<const std::uint8_t> modulos, int inicio, int passo, int lado,
                         std::vector<int>& c) {
  corridas(modulos, inicio, passo, lado, c);
  long soma = 0;
  for (const int comprimento : c) {
    if (comprimento >= CORRIDA_MINIMA) soma += N1 + (comprimento - CORRIDA_MINIMA);
  }
  // Dark runs of n, 3n and n parted by light runs of n (any n, as the ratio
  // counts), with light of 4n on one side and at least n on the other; each
  // side that has the 4n counts once. The area beyond the symbol is light,
  // and a pattern beside the edge looks like a finder to a reader too.
  const std::size_t ultima = c.size() - 1;
  for (std::size_t i = 1; i + 5 <= ultima; i += 2) {
    const int n = c[i];
    if (c[i + 1] != n || c[i + 2] != 3 * n || c[i + 3] != n || c[i + 4] != n) continue;
    const int antes = c[i - 1] + (i - 1 == 0 ? lado : 0);
    const int depois = c[i + 5] + (i + 5 == ultima ? lado : 0);
    if (antes >= 4 * n && depois >= n) soma += N3;
    if (depois >= 4 * n && antes >= n) soma += N3;
  }
  return soma;
}

}  // namespace

bool inverte(int mascara, int linha, int coluna) {
  const int i = linha;
  const int j = coluna;
  switch (mascara) {
    case 0:
      return (i + j) % 2 == 0;
    case 1:
      return i % 2 == 0;
    case 2:
      return j % 3 == 0;
    case 3:
      return (i + j) % 3 == 0;
    case 4:
      return (i / 2 + j / 3) % 2 == 0;
    case 5:
      return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
      return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default:
      return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
  }
}

long penalidade(std::span<const std::uint8_t> modulos, int lado) {
  long soma = 0;
  std::vector<int> c;
  c.reserve(static_cast<std::size_t>(lado) + 2);
  for (int k = 0; k < lado; ++k) {
    soma += penalidade_da_linha(modulos, k * lado, 1, lado, c);  // row k
    soma += penalidade_da_linha(modulos, k, lado, lado, c);      // column k
  }
  const auto em = [&](int linha, int coluna) {
    return modulos[static_cast<std::size_t>(linha * lado + coluna)] != 0;
  };
  long escuros = 0;
  for (int linha = 0; linha < lado; ++linha) {
    for (int coluna = 0; coluna < lado; ++coluna) {
      const bool cor = em(linha, coluna);
      escuros += cor;
      if (linha + 1 < lado && coluna + 1 < lado && em(linha, coluna + 1) == cor &&
          em(linha + 1, coluna) == cor && em(linha + 1, coluna + 1) == cor) {
        soma += N2;
      }
    }
  }
  // k whole steps of 5 % past 50 %, a share exactly on a step counting in
  // the step below: 20 * |dark / total - 1/2| is the stray in 5 % units.
  const long total = static_cast<long>(lado) * lado;
  const long desvio = std::labs(20 * escuros - 10 * total);
  const long k = (desvio + total - 1) / total - 1;
  if (k > 0) soma += N4 * k;
  return soma;
}

}  // namespace qr
