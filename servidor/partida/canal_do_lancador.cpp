#include "servidor/partida/canal_do_lancador.h"

#include <algorithm>

#include "plataforma/saidas.h"

namespace servidor {

std::atomic<int> AVISO_FD{-1};

std::string linha_do_lancador(std::string_view linha) {
  std::string texto(linha);
  std::replace(texto.begin(), texto.end(), '\n', ' ');
  return texto + '\n';
}

void avisa_lancador(std::string_view linha) {
  if (const int fd = AVISO_FD.load(); fd >= 0)
    plataforma::escreve_linha(fd, linha_do_lancador(linha));
}

}  // namespace servidor
