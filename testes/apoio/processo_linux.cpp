#include "apoio/processo.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace teste {

Processo::Processo(std::vector<std::string> argumentos, const std::string& ns) {
  if (!ns.empty()) argumentos.insert(argumentos.begin(), {"ip", "netns", "exec", ns});
  int canos[2];
  if (::pipe(canos) != 0) throw std::runtime_error("pipe");
  _pid = ::fork();
  if (_pid < 0) throw std::runtime_error("fork");
  if (_pid == 0) {
    ::dup2(canos[1], 1);
    ::dup2(canos[1], 2);
    ::close(canos[0]);
    ::close(canos[1]);
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(canos[1]);
  _leitura = canos[0];
  _coletor = std::thread([this] {
    char b[4096];
    for (ssize_t n; (n = ::read(_leitura, b, sizeof b)) > 0;) {
      std::lock_guard<std::mutex> g(_trava);
      _saida.append(b, static_cast<std::size_t>(n));
    }
  });
}

Processo::~Processo() {
  if (!_status) {
    ::kill(_pid, SIGKILL);
    espera_fim(10);
  }
  if (_coletor.joinable()) _coletor.join();
  ::close(_leitura);
}

std::string Processo::saida() const {
  std::lock_guard<std::mutex> g(_trava);
  return _saida;
}

bool Processo::espera_saida_com(std::string_view trecho, double segundos) const {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  while (std::chrono::steady_clock::now() < fim) {
    if (saida().find(trecho) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return saida().find(trecho) != std::string::npos;
}

std::optional<int> Processo::espera_fim(double segundos) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  while (!_status) {
    int s = 0;
    const pid_t r = ::waitpid(_pid, &s, WNOHANG);
    if (r == _pid) {
      _status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
      break;
    }
    if (std::chrono::steady_clock::now() >= fim) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (_status && _coletor.joinable()) _coletor.join();
  return _status;
}

void Processo::sinal(int numero) {
  if (!_status) ::kill(_pid, numero);
}

}  // namespace teste
