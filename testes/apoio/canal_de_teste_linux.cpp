#include "apoio/canal_de_teste.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace teste {

CanalDeTeste::CanalDeTeste() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  _leitura = fds[0];
  _escrita = fds[1];
  ::fcntl(_leitura, F_SETFD, FD_CLOEXEC);
}

CanalDeTeste::~CanalDeTeste() {
  fecha_escrita();
  ::close(_leitura);
}

void CanalDeTeste::fecha_escrita() {
  if (_escrita >= 0) ::close(_escrita);
  _escrita = -1;
}

std::string CanalDeTeste::ate(std::string_view trecho, double segundos) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  while (_recebido.find(trecho) == std::string::npos && std::chrono::steady_clock::now() < fim) {
    pollfd p{_leitura, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char b[256];
    const ssize_t n = ::read(_leitura, b, sizeof b);
    if (n <= 0) break;
    _recebido.append(b, static_cast<std::size_t>(n));
  }
  return _recebido;
}

}  // namespace teste
