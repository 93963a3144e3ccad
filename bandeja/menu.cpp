#include "bandeja/menu.h"

namespace bandeja {

std::vector<Entrada> menu(const Textos& textos) {
  return {
      {ID_NOME, textos.nome, false, false, Acao::nenhuma},
      {ID_ESTADO, textos.estado, false, false, Acao::nenhuma},
      {ID_LINHA, "", true, false, Acao::nenhuma},
      {ID_ABRIR, ABRIR, false, true, Acao::abre},
      {ID_DESLIGAR, DESLIGAR, false, true, Acao::desliga},
  };
}

}  // namespace bandeja
