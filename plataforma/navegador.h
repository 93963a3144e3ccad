// Opening an address in the user's default browser, through the system's
// own opener, without waiting for the browser.
//
// Thread-safe.
#pragma once

#include <functional>
#include <string>

namespace plataforma {

// When the call returns.
enum class Entrega {
  em_segundo_plano,  // at once
  // once the system's opener has been handed the address (10 s at most), so
  // that a process that ends next does not take the opening with it
  antes_de_sair,
};

// Starts the opener for `url`. `ao_falhar` receives the reason, in the
// system's words, when the opener could not be started or ended with an
// error (then perhaps later, on a thread of its own).
void abre_no_navegador(const std::string& url,
                       std::function<void(const std::string& erro)> ao_falhar,
                       Entrega entrega = Entrega::em_segundo_plano);

}  // namespace plataforma
