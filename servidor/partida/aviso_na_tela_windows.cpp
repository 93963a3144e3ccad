// Windows shows the warning in a message box, which waits for the user.
#include <windows.h>

#include "plataforma/registro.h"
#include "plataforma/utf16.h"
#include "servidor/partida/partida.h"

namespace servidor {

void aviso_na_tela(const std::string& texto) {
  plataforma::registra(texto);
  ::MessageBoxW(nullptr, plataforma::largo(texto).c_str(), L"Kestrom-Server",
                MB_OK | MB_ICONWARNING);
}

}  // namespace servidor
