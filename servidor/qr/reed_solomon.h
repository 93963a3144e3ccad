// Reed-Solomon error correction over GF(256) as QR Code symbols use it
// (field polynomial x^8 + x^4 + x^3 + x^2 + 1, generator roots 2^0 .. 2^(n-1)).
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qr {

// The `quantos` error correction codewords of one block of data codewords.
std::vector<std::uint8_t> correcao_reed_solomon(std::span<const std::uint8_t> dados, int quantos);

}  // namespace qr
