#include "servidor/config/texto_utf8.h"

#include <array>

namespace servidor {
namespace {

bool continuacao(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// UTF-8 is self-synchronising, so matching these byte sequences at either
// end of valid text never splits a character.
constexpr std::array<std::string_view, 25> BRANCOS = {
    " ",
    "\t",
    "\n",
    "\v",
    "\f",
    "\r",
    "\xC2\x85",
    "\xC2\xA0",
    "\xE1\x9A\x80",
    "\xE2\x80\x80",
    "\xE2\x80\x81",
    "\xE2\x80\x82",
    "\xE2\x80\x83",
    "\xE2\x80\x84",
    "\xE2\x80\x85",
    "\xE2\x80\x86",
    "\xE2\x80\x87",
    "\xE2\x80\x88",
    "\xE2\x80\x89",
    "\xE2\x80\x8A",
    "\xE2\x80\xA8",
    "\xE2\x80\xA9",
    "\xE2\x80\xAF",
    "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

std::size_t branco_no_inicio(std::string_view t) {
  for (std::string_view b : BRANCOS)
    if (t.starts_with(b)) return b.size();
  return 0;
}

std::size_t branco_no_fim(std::string_view t) {
  for (std::string_view b : BRANCOS)
    if (t.ends_with(b)) return b.size();
  return 0;
}

}  // namespace

std::size_t caracteres(std::string_view texto) {
  std::size_t n = 0;
  for (char c : texto) n += !continuacao(c);
  return n;
}

std::string_view primeiros_caracteres(std::string_view texto, std::size_t n) {
  std::size_t vistos = 0;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (!continuacao(texto[i]) && vistos++ == n) return texto.substr(0, i);
  }
  return texto;
}

std::string_view corta_em_bytes(std::string_view texto, std::size_t limite) {
  if (texto.size() <= limite) return texto;
  // A character has at most three bytes after its first.
  std::size_t fim = limite;
  while (fim > 0 && limite - fim < 3 && continuacao(texto[fim])) --fim;
  return texto.substr(0, fim);
}

std::string_view apara_o_fim(std::string_view texto) {
  while (std::size_t n = branco_no_fim(texto)) texto.remove_suffix(n);
  return texto;
}

std::string_view apara(std::string_view texto) {
  while (std::size_t n = branco_no_inicio(texto)) texto.remove_prefix(n);
  return apara_o_fim(texto);
}

}  // namespace servidor
