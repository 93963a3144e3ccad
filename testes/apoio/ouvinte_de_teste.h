// A TCP listener on loopback with its accept loop on a thread of its own,
// for the tests of what runs on accepted connections.
#pragma once

#include <cstdint>
#include <thread>

#include "plataforma/servidor_tcp.h"

namespace teste {

class Ouvinte {
 public:
  explicit Ouvinte(plataforma::ServidorTcp::Tratador t, plataforma::ServidorTcp::Falha f = {},
                   plataforma::ServidorTcp::Lanca l = {})
      : _servidor({"127.0.0.1", 0}, std::move(t), std::move(f), {}, std::move(l)),
        _linha([this] { _servidor.serve(); }) {}
  ~Ouvinte() { fecha(); }
  Ouvinte(const Ouvinte&) = delete;
  Ouvinte& operator=(const Ouvinte&) = delete;

  // Stops accepting; connections already accepted go on.
  void fecha() {
    _servidor.para();
    if (_linha.joinable()) _linha.join();
    _servidor.fecha();
  }
  plataforma::Soquete conecta() {
    plataforma::Soquete c = plataforma::Soquete::tcp();
    c.conecta("127.0.0.1", _servidor.porta());
    c.tempo_limite(5.0);
    return c;
  }
  std::uint16_t porta() const { return _servidor.porta(); }

 private:
  plataforma::ServidorTcp _servidor;
  std::thread _linha;
};

}  // namespace teste
