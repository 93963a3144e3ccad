// A program started by a test: its standard output and error are collected,
// and it is killed when the test lets go of it.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace teste {

class Processo {
 public:
  // `ns`: a network namespace to run in (through `ip netns exec`), or empty.
  explicit Processo(std::vector<std::string> argumentos, const std::string& ns = {});
  ~Processo();
  Processo(const Processo&) = delete;
  Processo& operator=(const Processo&) = delete;

  std::string saida() const;  // output and error so far, interleaved
  bool espera_saida_com(std::string_view trecho, double segundos) const;
  // The exit status, or nothing if it is still running after `segundos`.
  std::optional<int> espera_fim(double segundos);
  void sinal(int numero);
  pid_t pid() const { return _pid; }  // `ip netns exec` runs the program in its own place

 private:
  pid_t _pid = -1;
  int _leitura = -1;
  std::optional<int> _status;
  mutable std::mutex _trava;
  std::string _saida;
  std::thread _coletor;
};

}  // namespace teste
