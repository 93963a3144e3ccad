// The geometry and capacity of each QR Code version (ISO/IEC 18004 tables 1
// and 9, annex E), used only by the encoder.
//
// Pure functions; thread-safe.
#pragma once

#include <vector>

#include "servidor/qr/qr.h"

namespace qr {

constexpr int lado_da_versao(int versao) { return 4 * versao + 17; }

// Modules left for codewords and remainder bits once the function patterns,
// the format and the version information are drawn.
int modulos_de_dados(int versao);

struct Blocos {
  int quantos;             // error correction blocks
  int correcao_por_bloco;  // error correction codewords in each
};
Blocos blocos_de(int versao, Nivel nivel);

// Data codewords the version holds at the level, all blocks together.
int palavras_de_dados(int versao, Nivel nivel);

// Row (and column) coordinates of the alignment pattern centres, ascending;
// empty for version 1.
std::vector<int> centros_de_alinhamento(int versao);

}  // namespace qr
