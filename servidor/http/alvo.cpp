#include "servidor/http/alvo.h"

#include <limits>

#include "plataforma/ascii.h"

namespace servidor {
namespace {

using plataforma::valor_hex;

bool letra(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digito(char c) { return c >= '0' && c <= '9'; }

// "+" is a blank, "%XX" a byte; a "%" without two hex digits stays as it is.
std::string decodifica(std::string_view t) {
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '+') {
      s += ' ';
    } else if (t[i] == '%' && i + 2 < t.size() && valor_hex(t[i + 1]) >= 0 &&
               valor_hex(t[i + 2]) >= 0) {
      s += static_cast<char>(valor_hex(t[i + 1]) * 16 + valor_hex(t[i + 2]));
      i += 2;
    } else {
      s += t[i];
    }
  }
  return s;
}

// Length of a URL scheme followed by ":" at the start of `t`, or 0.
std::size_t esquema(std::string_view t) {
  if (t.empty() || !letra(t[0])) return 0;
  std::size_t i = 1;
  while (i < t.size() && (letra(t[i]) || digito(t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.'))
    ++i;
  return i < t.size() && t[i] == ':' ? i + 1 : 0;
}

}  // namespace

Alvo separa_alvo(std::string_view alvo) {
  if (alvo.size() >= 2 && alvo[0] == '/' && alvo[1] == '/') {
    while (alvo.size() >= 2 && alvo[1] == '/') alvo.remove_prefix(1);
  }
  alvo = alvo.substr(0, alvo.find('#'));
  Alvo a;
  if (const std::size_t q = alvo.find('?'); q != std::string_view::npos) {
    a.consulta = alvo.substr(q + 1);
    alvo = alvo.substr(0, q);
  }
  // Absolute form: scheme, then "//" and the authority.
  if (const std::size_t e = esquema(alvo); e > 0) {
    alvo.remove_prefix(e);
    if (alvo.substr(0, 2) == "//") {
      alvo.remove_prefix(2);
      const std::size_t barra = alvo.find('/');
      alvo = barra == std::string_view::npos ? std::string_view{} : alvo.substr(barra);
    }
  }
  // Parameters of the last segment.
  const std::size_t ultimo = alvo.rfind('/');
  const std::size_t pv = alvo.find(';', ultimo == std::string_view::npos ? 0 : ultimo);
  if (pv != std::string_view::npos) alvo = alvo.substr(0, pv);
  a.caminho = alvo;
  return a;
}

std::optional<std::string> parametro(std::string_view consulta, std::string_view nome) {
  while (!consulta.empty()) {
    const std::size_t e = consulta.find('&');
    const std::string_view par = consulta.substr(0, e);
    consulta = e == std::string_view::npos ? std::string_view{} : consulta.substr(e + 1);
    const std::size_t igual = par.find('=');
    if (igual == std::string_view::npos) continue;
    if (decodifica(par.substr(0, igual)) != nome) continue;
    std::string valor = decodifica(par.substr(igual + 1));
    if (!valor.empty()) return valor;
  }
  return std::nullopt;
}

std::optional<std::int64_t> inteiro_decimal(std::string_view t) {
  t = plataforma::apara_ascii(t);
  bool negativo = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negativo = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  constexpr std::int64_t MAXIMO = std::numeric_limits<std::int64_t>::max();
  std::int64_t v = 0;
  for (char c : t) {
    if (!digito(c)) return std::nullopt;
    const int d = c - '0';
    if (v > (MAXIMO - d) / 10) return std::nullopt;  // too large for any use here
    v = v * 10 + d;
  }
  return negativo ? -v : v;
}

}  // namespace servidor
