#include "servidor/rede/endereco.h"

#include <system_error>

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

std::optional<std::string> endereco_anunciado(Inventario& inventario) {
  std::vector<Candidato> privados;
  for (std::string& ip : inventario.enderecos_privados()) {
    const std::optional<int> cabo = inventario.cabo_de(ip);
    privados.push_back({std::move(ip), cabo});
  }
  std::optional<std::string> de_saida;
  try {
    de_saida = ip_na_rede();
  } catch (const std::system_error&) {
    // no route: no network, or only what the adapter list shows
  }
  return escolhe_anunciado(privados, de_saida);
}

std::string texto_do_codigo(std::string_view h, int p, int e, std::string_view n) {
  std::string codigo = "kestrom://servidor?h=";
  codigo += h;
  codigo += "&p=" + std::to_string(p) + "&e=" + std::to_string(e) + "&n=" + por_cento(n);
  return codigo;
}

std::string endereco_do_painel(std::string_view h, int p, std::string_view lugar) {
  std::string e = "http://" + std::string(h) + ":" + std::to_string(p) + "/";
  if (!lugar.empty()) e += "?lugar=" + por_cento(lugar);
  return e;
}

}  // namespace rede
