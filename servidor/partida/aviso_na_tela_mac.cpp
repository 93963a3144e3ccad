// On macOS the launcher shows the warning box: the text travels to it as a
// line of its channel.
#include "plataforma/registro.h"
#include "servidor/partida/canal_do_lancador.h"
#include "servidor/partida/partida.h"

namespace servidor {

void aviso_na_tela(const std::string& texto) {
  plataforma::registra(texto);
  avisa_lancador("erro " + texto);
}

}  // namespace servidor
