#include "servidor/rede/endereco.h"

namespace rede {
namespace {

constexpr char HEXA[] = "0123456789ABCDEF";

bool sem_codificar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-' || c == '~';
}

// The name's UTF-8 bytes, all but the unreserved ones as %XX, so that no
// name can add or break a field of the query.
std::string por_cento(std::string_view texto) {
  std::string saida;
  saida.reserve(texto.size() * 3);
  for (const char ch : texto) {
    const auto c = static_cast<unsigned char>(ch);
    if (sem_codificar(c)) {
      saida += ch;
    } else {
      saida += '%';
      saida += HEXA[c >> 4];
      saida += HEXA[c & 0xF];
    }
  }
  return saida;
}

}  // namespace

std::optional<std::string> escolhe_anunciado(const std::vector<Candidato>& privados,
                                             const std::optional<std::string>& de_saida) {
  for (const int tipo : {1, 0}) {
    const Candidato* primeiro = nullptr;
    for (const Candidato& c : privados) {
      if (c.cabo != tipo) continue;
      if (c.ip == de_saida) return c.ip;
      if (!primeiro) primeiro = &c;
    }
    if (primeiro) return primeiro->ip;
  }
  return de_saida;
}

std::string texto_do_codigo(std::string_view h, int p, int e, std::string_view n) {
  std::string codigo = "kestrom://servidor?h=";
  codigo += h;
  codigo += "&p=" + std::to_string(p) + "&e=" + std::to_string(e) + "&n=" + por_cento(n);
  return codigo;
}

}  // namespace rede
