#include "servidor/blocos.h"

#include <string>
#include <string_view>

namespace servidor {
namespace {

// A chunk size in hexadecimal; at most 15 digits keep the sum from wrapping.
std::optional<std::uint64_t> tamanho(std::string_view linha) {
  linha = linha.substr(0, linha.find(';'));
  const auto branco = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!linha.empty() && branco(linha.front())) linha.remove_prefix(1);
  while (!linha.empty() && branco(linha.back())) linha.remove_suffix(1);
  if (linha.empty() || linha.size() > 15) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : linha) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(d);
  }
  return v;
}

// A line that ends in LF within the limit.
bool linha_inteira(Leitor& leitor, std::string& linha) {
  return leitor.le_linha(MAX_LINHA_DE_BLOCO, linha) == Leitor::Linha::completa && !linha.empty() &&
         linha.back() == '\n';
}

}  // namespace

std::optional<std::uint64_t> descarta_blocos(Leitor& leitor) {
  std::string linha;
  std::uint64_t total = 0;
  for (;;) {
    if (!linha_inteira(leitor, linha)) return std::nullopt;
    const std::optional<std::uint64_t> n = tamanho(linha);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    if (leitor.descarta(*n) != *n) return std::nullopt;
    if (!leitor.le_exatos(2, linha) || linha != "\r\n") return std::nullopt;
    total += *n;
  }
  do {
    if (!linha_inteira(leitor, linha)) return std::nullopt;
  } while (linha != "\r\n" && linha != "\n");
  return total;
}

}  // namespace servidor
