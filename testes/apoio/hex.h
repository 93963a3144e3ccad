// Bytes written as hexadecimal, the way RFCs print packets: pairs of digits,
// blanks and line breaks ignored.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace teste {

inline std::vector<std::uint8_t> hex(std::string_view texto) {
  std::vector<std::uint8_t> saida;
  int alto = -1;
  for (char c : texto) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == '\t')
      continue;
    else
      throw std::invalid_argument(std::string("hex: ") + c);
    if (alto < 0) {
      alto = v;
    } else {
      saida.push_back(static_cast<std::uint8_t>(alto << 4 | v));
      alto = -1;
    }
  }
  if (alto >= 0) throw std::invalid_argument("hex: número ímpar de dígitos");
  return saida;
}

}  // namespace teste
