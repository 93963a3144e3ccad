#include "servidor/laco.h"

#include <chrono>
#include <thread>

#include "plataforma/perene.h"

namespace servidor {

void Laco::pede(Acao acao) {
  _pedido.store(acao);
  _evento.sinaliza();
}

void Laco::pede_depois(Acao acao, double segundos) {
  std::thread([this, acao, segundos] {
    try {
      std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
      pede(acao);
    } catch (...) {
      // Nothing may escape a thread; a lost request leaves the server as it was.
    }
  }).detach();
}

void Laco::roda(const Passos& passos, double periodo) {
  for (;;) {
    if (!_evento.espera(periodo)) {
      passos.confere();
      continue;
    }
    _evento.limpa();
    if (_pedido.load() == Acao::desliga) return;
    passos.reabre();
  }
}

Laco& LACO() {
  static Laco& laco = plataforma::perene<Laco>();
  return laco;
}

void pede_ao_laco(Acao acao) { LACO().pede(acao); }

}  // namespace servidor
