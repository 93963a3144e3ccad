#include "plataforma/ascii.h"

#include <algorithm>

namespace plataforma {

std::string minusculas(std::string_view texto) {
  std::string s(texto);
  std::transform(s.begin(), s.end(), s.begin(), minuscula);
  return s;
}

bool iguais_sem_caixa(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return minuscula(x) == minuscula(y); });
}

std::string_view apara_ascii(std::string_view texto) {
  while (!texto.empty() && branco_ascii(texto.front())) texto.remove_prefix(1);
  while (!texto.empty() && branco_ascii(texto.back())) texto.remove_suffix(1);
  return texto;
}

}  // namespace plataforma
