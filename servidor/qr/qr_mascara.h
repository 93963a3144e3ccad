// The eight data masks of a QR Code and the penalty by which one is chosen
// (ISO/IEC 18004, 7.8), used only by the encoder.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <span>

namespace qr {

// True where mask `mascara` (0 to 7) inverts the module.
bool inverte(int mascara, int linha, int coluna);

// The sum of the four penalty rules over a finished symbol (masked, format
// drawn): `modulos` row by row, `lado` per side, nonzero dark.
long penalidade(std::span<const std::uint8_t> modulos, int lado);

}  // namespace qr
