// A raw HTTP/1.1 client for black-box tests: it sends exactly the bytes a
// test gives and reads answers as they arrive, so that header order,
// interim answers and closed connections can be checked as a client sees them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plataforma/soquete.h"

namespace teste {

struct Resposta {
  int codigo = 0;
  std::string frase;
  std::vector<std::pair<std::string, std::string>> cabecalhos;  // in order
  std::string corpo;

  std::optional<std::string> cabecalho(std::string_view nome) const;  // case-insensitive
  std::vector<std::string> nomes() const;
};

class ClienteHttp {
 public:
  // `ns`: the network namespace to connect from; empty for the test's own.
  // `origem`: the address to connect from; empty for the system's choice.
  explicit ClienteHttp(std::uint16_t porta, const std::string& ip = "127.0.0.1",
                       const std::string& ns = {}, const std::string& origem = {});
  // Sends `bytes` with every "{host}" in them replaced by "<ip>:<porta>".
  void envia(std::string_view bytes);
  // One answer; the body by its Content-Length, none when `sem_corpo`.
  // Throws std::runtime_error if the connection ends first.
  Resposta le_resposta(bool sem_corpo = false);
  // Everything until the server closes (or `segundos` pass).
  std::string le_ate_fechar(double segundos = 5);
  // True if the server closed the connection within `segundos` with no more bytes.
  bool fechou(double segundos = 5);
  // True if neither a byte nor the end of the connection arrived within `segundos`.
  bool em_silencio(double segundos);
  void fecha_escrita() { _s.desliga_escrita(); }
  plataforma::Soquete& soquete() { return _s; }

 private:
  bool _enche(double segundos);
  plataforma::Soquete _s;
  std::string _host;
  std::string _buffer;
};

// A TCP port that was free a moment ago.
std::uint16_t porta_livre_tcp();

}  // namespace teste
