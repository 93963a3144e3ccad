// The CRC-32 of ZIP and IEEE 802.3 (reflected polynomial 0xEDB88320), by a
// table of 256 entries.
//
// Pure; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lancador {

// The CRC-32 of the bytes already summed in `crc` followed by `bloco`.
// Starting from 0 and calling it block by block gives the CRC-32 of the whole
// sequence; an empty block returns `crc`, so an empty file's CRC is 0.
std::uint32_t crc32_atualiza(std::uint32_t crc, const std::uint8_t* bloco, std::size_t tamanho);

}  // namespace lancador
