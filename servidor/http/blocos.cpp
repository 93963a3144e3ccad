#include "servidor/http/blocos.h"

#include <string>
#include <string_view>

#include "plataforma/ascii.h"

namespace servidor {
namespace {

// Below 2^60 per chunk: no body of that size ever ends, and the sum of the
// chunks cannot wrap before it has.
constexpr std::uint64_t MAX_TAMANHO = (std::uint64_t{1} << 60) - 1;

// A chunk size in hexadecimal. Leading zeros are digits like any other: the
// value is limited, not the count of digits.
std::optional<std::uint64_t> tamanho(std::string_view linha) {
  linha = linha.substr(0, linha.find(';'));
  linha = plataforma::apara_ascii(linha);
  if (linha.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : linha) {
    const int d = plataforma::valor_hex(c);
    if (d < 0 || v > (MAX_TAMANHO >> 4)) return std::nullopt;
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
