// The launcher's end of the launcher channel, for tests that start the real
// executable with "--aviso-fd": a pipe whose writing end the server inherits
// under the same number.
#pragma once

#include <string>
#include <string_view>

namespace teste {

class CanalDeTeste {
 public:
  CanalDeTeste();
  ~CanalDeTeste();
  CanalDeTeste(const CanalDeTeste&) = delete;
  CanalDeTeste& operator=(const CanalDeTeste&) = delete;

  // The number to pass as "--aviso-fd".
  std::string descritor() const { return std::to_string(_escrita); }
  // Once the server holds its copy, so that the end of the stream is its own.
  void fecha_escrita();
  // Everything that arrived until `trecho` did, or `segundos` passed.
  std::string ate(std::string_view trecho, double segundos = 10);

 private:
  int _leitura = -1;
  int _escrita = -1;
  std::string _recebido;
};

}  // namespace teste
