// The main loop's mailbox and the loop itself: any thread asks for a
// reopening of the services or for the shutdown; the first thread, once
// start-up is over, waits for those requests and checks the announcement
// every 5 seconds meanwhile.
//
// Thread-safe: `pede` and `pede_depois` from any thread; `roda` on one
// thread at a time.
#pragma once

#include <atomic>
#include <functional>

#include "plataforma/evento.h"

namespace servidor {

// In rising rank: a request is never replaced by one of lower rank.
enum class Acao { nenhuma, reabre, desliga };

class Laco {
 public:
  // What the loop does, on its own thread.
  struct Passos {
    std::function<void()> confere;  // the periodic check, when no request came
    std::function<void()> reabre;   // closes the services and opens them again
  };

  // Makes `acao` the request and then wakes the loop, so that the loop,
  // once awake, reads this request or a later one. A "desliga" stays the
  // request once made: no later "reabre" takes its place.
  void pede(Acao acao);
  // The same `segundos` later, from a short-lived thread of its own, so
  // that an answer already sent reaches its client first.
  // REQUIRES: this Laco outlives the delay.
  void pede_depois(Acao acao, double segundos);

  // Until "desliga". Several requests before the loop wakes count as one:
  // "desliga" when any of them was, else a single reopening. What `passos`
  // throws ends the loop and passes on.
  void roda(const Passos& passos, double periodo = 5);

 private:
  plataforma::Evento _evento;                // EVENTO: wakes the loop
  std::atomic<Acao> _pedido{Acao::nenhuma};  // PEDIDO: only ever rises; never reset
};

// The process's loop; never destroyed, since timer threads may still post
// to it while the process ends.
Laco& LACO();

// LACO().pede(acao).
void pede_ao_laco(Acao acao);

}  // namespace servidor
