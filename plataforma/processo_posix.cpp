#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "plataforma/processo.h"
#include "plataforma/relogio.h"
#include "plataforma/sigpipe_posix.h"

extern char** environ;

namespace plataforma {
namespace {

// A pipe whose two ends are closed on every path out. Both ends are
// close-on-exec from their creation, so that a command started by another
// thread meanwhile does not keep this pipe open (but on macOS, see below).
class Cano {
 public:
  Cano() {
#ifdef __APPLE__
    // No pipe2 there: the window between the two calls stays.
    if (::pipe(_fds) != 0) {
      _fds[0] = _fds[1] = -1;
      return;
    }
    ::fcntl(_fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(_fds[1], F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(_fds, O_CLOEXEC) != 0) _fds[0] = _fds[1] = -1;
#endif
  }
  ~Cano() {
    fecha_escrita();
    if (_fds[0] >= 0) ::close(_fds[0]);
  }
  Cano(const Cano&) = delete;
  Cano& operator=(const Cano&) = delete;

  bool aberto() const { return _fds[0] >= 0; }
  int leitura() const { return _fds[0]; }
  int escrita() const { return _fds[1]; }
  void fecha_escrita() {
    if (_fds[1] >= 0) ::close(_fds[1]);
    _fds[1] = -1;
  }

 private:
  int _fds[2];
};

// The file actions of the child: the pipe as standard output, nothing in,
// standard error discarded; and the default SIGPIPE.
class Acoes {
 public:
  explicit Acoes(int saida) {
    posix_spawn_file_actions_init(&_acoes);
    posix_spawn_file_actions_addopen(&_acoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&_acoes, saida, 1);
    posix_spawn_file_actions_addopen(&_acoes, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_init(&_atributos);
    sigpipe_padrao_no_filho(_atributos);
  }
  ~Acoes() {
    posix_spawn_file_actions_destroy(&_acoes);
    posix_spawnattr_destroy(&_atributos);
  }
  Acoes(const Acoes&) = delete;
  Acoes& operator=(const Acoes&) = delete;
  const posix_spawn_file_actions_t* get() const { return &_acoes; }
  const posix_spawnattr_t* atributos() const { return &_atributos; }

 private:
  posix_spawn_file_actions_t _acoes;
  posix_spawnattr_t _atributos;
};

// Reads the pipe to its end; false when `prazo` (monotonic) passed first.
bool le_ate_o_fim(int fd, double prazo, std::string& saida) {
  char bloco[4096];
  for (;;) {
    const double resta = prazo - monotonico();
    if (resta <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::ceil(resta * 1000.0)));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    const ssize_t n = ::read(fd, bloco, sizeof bloco);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    saida.append(bloco, static_cast<std::size_t>(n));
  }
}

void espera_o_fim(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::optional<std::string> saida_de(const std::vector<std::string>& argumentos, double limite) {
  if (argumentos.empty()) return std::nullopt;
  const double prazo = monotonico() + limite;
  Cano cano;
  if (!cano.aberto()) return std::nullopt;
  std::vector<char*> argv;
  for (const std::string& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  {
    const Acoes acoes(cano.escrita());
    if (::posix_spawnp(&pid, argv[0], acoes.get(), acoes.atributos(), argv.data(), environ) != 0)
      return std::nullopt;
  }
  cano.fecha_escrita();  // the end of the stream is then the child's

  std::string saida;
  const bool inteira = le_ate_o_fim(cano.leitura(), prazo, saida);
  if (!inteira) ::kill(pid, SIGKILL);
  espera_o_fim(pid);
  if (!inteira) return std::nullopt;
  return saida;
}

}  // namespace plataforma
