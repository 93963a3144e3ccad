// ASCII text helpers for protocol fields (HTTP, DNS, command-line options),
// where case and blanks are those of ASCII whatever the bytes beyond it.
// Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace plataforma {

// Space, tab, LF, CR, VT and FF: the blanks that protocol numbers and
// tokens may carry around them.
constexpr bool branco_ascii(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

constexpr char minuscula(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string minusculas(std::string_view texto);

bool iguais_sem_caixa(std::string_view a, std::string_view b);

// `texto` without the ASCII blanks at either end.
std::string_view apara_ascii(std::string_view texto);

// The value of a hexadecimal digit of either case, or -1.
constexpr int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace plataforma
