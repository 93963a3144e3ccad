// Counting and cutting UTF-8 text by characters (code points), as users count
// the letters of a name. Pure functions; a malformed byte counts as one
// character and nothing reads past the end of the text.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace servidor {

std::size_t caracteres(std::string_view texto);

// The first `n` characters of `texto` (all of it when it is shorter).
std::string_view primeiros_caracteres(std::string_view texto, std::size_t n);

// The longest beginning of `texto` of at most `limite` bytes that ends on a
// character boundary.
std::string_view corta_em_bytes(std::string_view texto, std::size_t limite);

// Without the white space (Unicode White_Space) at its ends.
std::string_view apara(std::string_view texto);
std::string_view apara_o_fim(std::string_view texto);

}  // namespace servidor
