#include "servidor/laco.h"

#include <chrono>
#include <thread>

#include "plataforma/perene.h"

namespace servidor {

void Laco::pede(Acao acao) {
  // A shutdown asked for must not turn into a reopening that a timer posts
  // a moment later: the request only ever rises, nenhuma < reabre < desliga.
  Acao atual = _pedido.load();
  while (atual < acao && !_pedido.compare_exchange_weak(atual, acao)) {
  }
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
