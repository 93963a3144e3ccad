#include "servidor/canais/servidor_tcp.h"

#include <system_error>
#include <thread>

namespace canais {
namespace {

constexpr int FILA = 5;
constexpr double ESPERA = 0.5;  // how often the accept loop looks at the stop flag

// One connection, start to end. Nothing escapes: an exception leaving a
// std::thread would end the process, and a failing handler ends only its
// own connection.
void conduz(const ServidorTcp::Tratador& tratador, plataforma::Soquete conexao) noexcept {
  try {
    tratador(conexao);
  } catch (...) {
  }
  conexao.desliga_escrita();
  conexao.fecha();
}

}  // namespace

ServidorTcp::ServidorTcp(const plataforma::Transporte& onde, Tratador tratador)
    : _escuta(onde.ip, onde.porta, FILA), _tratador(std::move(tratador)) {
  _parado.sinaliza();
}

ServidorTcp::~ServidorTcp() {
  desliga();
  fecha();
}

void ServidorTcp::serve() {
  _parado.limpa();
  while (!_parar.sinalizado()) {
    std::optional<plataforma::Soquete> conexao;
    try {
      conexao = _escuta.aceita(ESPERA);
      // Each thread holds its own copy of the handler: it may outlive this listener.
      if (conexao) std::thread(conduz, _tratador, std::move(*conexao)).detach();
    } catch (const std::system_error&) {
      // Out of descriptors or threads for a moment: that connection is
      // dropped and the loop goes on, without spinning.
      _parar.espera(ESPERA);
    }
  }
  _parado.sinaliza();
}

void ServidorTcp::desliga() {
  _parar.sinaliza();
  _escuta.interrompe();
  _parado.espera(2 * ESPERA);
}

void ServidorTcp::fecha() { _escuta.fecha(); }

}  // namespace canais
