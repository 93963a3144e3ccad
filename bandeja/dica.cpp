#include "bandeja/dica.h"

#include "bandeja/menu.h"
#include "plataforma/utf16.h"

namespace bandeja {

std::u16string dica(std::string_view estado) {
  std::u16string t = plataforma::utf16_de(std::string(TITULO) + " · " + std::string(estado));
  if (t.size() > DICA_MAXIMA) {
    t.resize(DICA_MAXIMA);
    // A lone high surrogate would show as a broken character.
    if (t.back() >= 0xD800 && t.back() <= 0xDBFF) t.pop_back();
  }
  return t;
}

}  // namespace bandeja
