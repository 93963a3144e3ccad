// The JSON text of every answer and file this server writes: one line, ", "
// between members and elements, ": " after each key, and non-ASCII written as
// itself in UTF-8. Strings are escaped only for the quotation mark, the
// backslash and control characters; malformed UTF-8 in a string becomes
// U+FFFD instead of failing.
//
// Thread-safe (pure).
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace servidor {

std::string json_texto(const nlohmann::ordered_json& valor);

}  // namespace servidor
