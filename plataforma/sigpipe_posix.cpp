#include "plataforma/sigpipe_posix.h"

#include <signal.h>

namespace plataforma {

void ignora_sigpipe() noexcept {
  static const bool feito = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)feito;
}

void sigpipe_padrao_no_filho(posix_spawnattr_t& atributos) noexcept {
  sigset_t padrao;
  sigemptyset(&padrao);
  sigaddset(&padrao, SIGPIPE);
  posix_spawnattr_setsigdefault(&atributos, &padrao);
  short bandeiras = 0;
  posix_spawnattr_getflags(&atributos, &bandeiras);
  posix_spawnattr_setflags(&atributos, static_cast<short>(bandeiras | POSIX_SPAWN_SETSIGDEF));
}

}  // namespace plataforma
