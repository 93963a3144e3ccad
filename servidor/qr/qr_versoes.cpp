#include "servidor/qr/qr_versoes.h"

#include <array>

namespace qr {
namespace {

using PorVersao = std::array<signed char, VERSAO_MAXIMA + 1>;  // index 0 unused

// Table 9, one row per level (M, Q, H): codewords of error correction in each
// block, and the number of blocks.
constexpr std::array<PorVersao, 3> CORRECAO_POR_BLOCO = {{
    {-1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {-1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {-1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};
constexpr std::array<std::array<unsigned char, VERSAO_MAXIMA + 1>, 3> NUMERO_DE_BLOCOS = {{
    {0,  1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {0,  1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {0,  1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

constexpr int MODULOS_DOS_LOCALIZADORES = 3 * 8 * 8;  // 7x7 pattern + separator
constexpr int MODULOS_DO_FORMATO = 2 * 15 + 1;        // two copies + the dark module
constexpr int MODULOS_DA_VERSAO = 2 * 6 * 3;          // two 6x3 blocks, version 7 on
constexpr int MODULOS_DO_ALINHAMENTO = 5 * 5;

int quantos_centros(int versao) { return versao == 1 ? 0 : versao / 7 + 2; }

}  // namespace

int modulos_de_dados(int versao) {
  const int lado = lado_da_versao(versao);
  int livres = lado * lado - MODULOS_DOS_LOCALIZADORES - MODULOS_DO_FORMATO;
  livres -= 2 * (lado - 2 * 8);  // timing patterns between the separators
  if (const int n = quantos_centros(versao); n > 0) {
    // n*n centres less the 3 under the finders; the 2*(n-2) on the timing
    // lines overlap them by 5 modules each.
    livres -= MODULOS_DO_ALINHAMENTO * (n * n - 3) - 5 * 2 * (n - 2);
  }
  if (versao >= 7) livres -= MODULOS_DA_VERSAO;
  return livres;
}

Blocos blocos_de(int versao, Nivel nivel) {
  const auto n = static_cast<std::size_t>(nivel);
  const auto v = static_cast<std::size_t>(versao);
  return {NUMERO_DE_BLOCOS[n][v], CORRECAO_POR_BLOCO[n][v]};
}

int palavras_de_dados(int versao, Nivel nivel) {
  const Blocos b = blocos_de(versao, nivel);
  return modulos_de_dados(versao) / 8 - b.quantos * b.correcao_por_bloco;
}

std::vector<int> centros_de_alinhamento(int versao) {
  const int n = quantos_centros(versao);
  if (n == 0) return {};
  // Reproduces annex E: the first centre at 6, the last 7 from the far edge, the
  // ones between evenly spaced by an even step counted back from the last,
  // so that any slack falls in the first gap.
  const int ultimo = lado_da_versao(versao) - 7;
  const int passo = (versao * 8 + n * 3 + 5) / (n * 4 - 4) * 2;
  std::vector<int> centros(static_cast<std::size_t>(n));
  centros.front() = 6;
  for (int i = 1; i < n; ++i) centros[static_cast<std::size_t>(i)] = ultimo - (n - 1 - i) * passo;
  return centros;
}

}  // namespace qr
