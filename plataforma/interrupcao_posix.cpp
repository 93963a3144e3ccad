#include "plataforma/interrupcao.h"

#include <signal.h>

#include <thread>

#include "plataforma/erro.h"

namespace plataforma {

void ao_interromper(std::function<void()> acao) {
  sigset_t sinais;
  sigemptyset(&sinais);
  sigaddset(&sinais, SIGINT);
  sigaddset(&sinais, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &sinais, nullptr) != 0) falha("pthread_sigmask");
  std::thread([sinais, acao = std::move(acao)] {
    for (;;) {
      int sinal = 0;
      if (sigwait(&sinais, &sinal) != 0) continue;
      try {
        acao();
      } catch (...) {
        // A failed stop must not end the process from this thread.
      }
    }
  }).detach();
}

}  // namespace plataforma
