// Linux shows the warning as a desktop notification of the tray module.
#include <exception>

#include "bandeja/bandeja.h"
#include "plataforma/registro.h"
#include "servidor/partida/partida.h"

namespace servidor {

void aviso_na_tela(const std::string& texto) {
  plataforma::registra(texto);
  try {
    bandeja::notifica(texto);
  } catch (const std::exception& e) {
    plataforma::registra(std::string("o aviso não chegou à tela: ") + e.what());
  }
}

}  // namespace servidor
