#include "lancador/texto.h"

namespace lancador {

std::size_t comprimento(const Unidade* t) {
  std::size_t n = 0;
  while (t[n]) ++n;
  return n;
}

bool junta(Unidade* destino, std::size_t capacidade, std::initializer_list<const Unidade*> partes) {
  std::size_t n = 0;
  for (const Unidade* parte : partes) {
    for (const Unidade* c = parte; *c; ++c) {
      if (n + 1 >= capacidade) {
        if (capacidade > 0) destino[0] = 0;
        return false;
      }
      destino[n++] = *c;
    }
  }
  if (capacidade == 0) return false;
  destino[n] = 0;
  return true;
}

}  // namespace lancador
