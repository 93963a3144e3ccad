#include "plataforma/saidas.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "plataforma/erro.h"

namespace plataforma {

void redireciona_saidas(const std::filesystem::path& arquivo) {
  const int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) falha(arquivo.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  const bool feito = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
  const std::error_code erro = ultimo_erro();
  ::close(fd);
  if (!feito) throw std::system_error(erro, "dup2");
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
}

// SIGPIPE is held back on this thread for the one write, and one that the
// write raised is taken off the queue before it is let through again, so
// the process-wide disposition stays untouched.
bool escreve_linha(int fd, std::string_view texto) noexcept {
  sigset_t cano, antes;
  sigemptyset(&cano);
  sigaddset(&cano, SIGPIPE);
  sigset_t pendentes;
  sigemptyset(&pendentes);
  if (::pthread_sigmask(SIG_BLOCK, &cano, &antes) != 0) return false;
  ::sigpending(&pendentes);
  const bool ja_pendente = sigismember(&pendentes, SIGPIPE) == 1;

  ssize_t n;
  do {
    n = ::write(fd, texto.data(), texto.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno == EPIPE && !ja_pendente) {
    const timespec ja{0, 0};
    while (::sigtimedwait(&cano, nullptr, &ja) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  return n == static_cast<ssize_t>(texto.size());
}

}  // namespace plataforma
