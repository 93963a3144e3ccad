// The request target as this server routes it, and the query values it reads.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace servidor {

// The routed path of a request target and its query: absolute-form and
// leading "//" reduced, fragment, query and last-segment parameters cut.
struct Alvo {
  std::string caminho;
  std::string consulta;
};
Alvo separa_alvo(std::string_view alvo);

// The first non-empty value of a query parameter, percent-decoded.
std::optional<std::string> parametro(std::string_view consulta, std::string_view nome);

// A decimal integer with an optional sign and blanks around it.
std::optional<std::int64_t> inteiro_decimal(std::string_view texto);

}  // namespace servidor
