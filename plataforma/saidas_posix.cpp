#include "plataforma/saidas.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "plataforma/erro.h"
#include "plataforma/sigpipe_posix.h"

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

bool escreve_linha(int fd, std::string_view texto) noexcept {
  ignora_sigpipe();
  ssize_t n;
  do {
    n = ::write(fd, texto.data(), texto.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(texto.size());
}

}  // namespace plataforma
