// Opening an address in the user's default browser, through the system's
// own opener, without waiting for the browser.
//
// Thread-safe.
#pragma once

#include <functional>
#include <string>

namespace plataforma {

// Starts the opener for `url` and returns at once. `ao_falhar` receives the
// reason, in the system's words, when the opener could not be started (on
// the calling thread) or ended with an error (later, on a thread of its own).
void abre_no_navegador(const std::string& url,
                       std::function<void(const std::string& erro)> ao_falhar);

}  // namespace plataforma
