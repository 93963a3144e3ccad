#include "plataforma/navegador.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "plataforma/erro.h"
#include "plataforma/sigpipe_posix.h"

extern char** environ;

namespace plataforma {
namespace {

#ifdef __APPLE__
constexpr const char* ABRIDOR = "open";
#else
constexpr const char* ABRIDOR = "xdg-open";
#endif

// The child gets no input, no output into the log, none of this process's
// blocked signals (Ctrl+C is blocked here for every thread) and the default
// SIGPIPE.
class Partida {
 public:
  Partida() {
    posix_spawn_file_actions_init(&_acoes);
    posix_spawn_file_actions_addopen(&_acoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&_acoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&_acoes, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&_atributos);
    sigset_t nenhum;
    sigemptyset(&nenhum);
    posix_spawnattr_setsigmask(&_atributos, &nenhum);
    posix_spawnattr_setflags(&_atributos, POSIX_SPAWN_SETSIGMASK);
    sigpipe_padrao_no_filho(_atributos);
  }
  ~Partida() {
    posix_spawn_file_actions_destroy(&_acoes);
    posix_spawnattr_destroy(&_atributos);
  }
  Partida(const Partida&) = delete;
  Partida& operator=(const Partida&) = delete;

  int inicia(pid_t& pid, char* const argv[]) const {
    return ::posix_spawnp(&pid, argv[0], &_acoes, &_atributos, argv, environ);
  }

 private:
  posix_spawn_file_actions_t _acoes;
  posix_spawnattr_t _atributos;
};

}  // namespace

// The opener has its address once the spawn has returned, whatever
// `Entrega` asks.
void abre_no_navegador(const std::string& url,
                       std::function<void(const std::string& erro)> ao_falhar, Entrega) {
  std::string programa = ABRIDOR;
  std::string endereco = url;
  char* const argv[] = {programa.data(), endereco.data(), nullptr};
  pid_t pid = -1;
  if (const int erro = Partida().inicia(pid, argv); erro != 0) {
    ao_falhar(programa + ": " + texto_do_erro({erro, std::system_category()}));
    return;
  }
  // Some openers wait for the browser to close: the wait belongs elsewhere.
  std::thread([pid, programa, ao_falhar = std::move(ao_falhar)] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    try {
      if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        ao_falhar(programa + " terminou com o status " + std::to_string(WEXITSTATUS(status)));
      else if (WIFSIGNALED(status))
        ao_falhar(programa + " terminou pelo sinal " + std::to_string(WTERMSIG(status)));
    } catch (...) {
      // Nothing may escape a thread.
    }
  }).detach();
}

}  // namespace plataforma
