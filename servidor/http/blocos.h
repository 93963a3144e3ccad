// The chunked transfer coding of request bodies (RFC 9112, section 7.1),
// read and dropped: only the number of data bytes is kept.
//
// Pure over a Leitor; not thread-safe.
#pragma once

#include <cstdint>
#include <optional>

#include "servidor/http/leitor.h"

namespace servidor {

inline constexpr std::size_t MAX_LINHA_DE_BLOCO =
    1024;  // a chunk-size or trailer line, its LF included

// The sum of the chunk sizes, or nothing on any framing error (the caller
// closes the connection without an answer).
std::optional<std::uint64_t> descarta_blocos(Leitor& leitor);

}  // namespace servidor
