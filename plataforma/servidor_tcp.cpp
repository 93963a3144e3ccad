#include "plataforma/servidor_tcp.h"

#include <memory>
#include <thread>

namespace plataforma {
namespace {

constexpr double ESPERA = 0.5;  // the pause after a failure, so that the loop never spins

// One connection, start to end. Nothing escapes: an exception leaving a
// std::thread would end the process.
void conduz(const ServidorTcp::Tratador& tratador, Soquete& conexao,
            const Transporte& par) noexcept {
  try {
    tratador(conexao, par);
  } catch (...) {
  }
  conexao.desliga_escrita();
  conexao.fecha();
}

void em_linha_nova(std::function<void()> trabalho) { std::thread(std::move(trabalho)).detach(); }

}  // namespace

ServidorTcp::ServidorTcp(const Transporte& onde, Tratador tratador, Falha falha, Lanca lanca)
    : _escuta(onde.ip, onde.porta, FILA_MAXIMA),
      _tratador(std::move(tratador)),
      _falha(std::move(falha)),
      _lanca(lanca ? std::move(lanca) : Lanca(em_linha_nova)) {
  _parado.sinaliza();
}

ServidorTcp::~ServidorTcp() {
  para();
  fecha();
}

void ServidorTcp::serve() {
  _parado.limpa();
  while (!_parar.sinalizado()) {
    Transporte par;
    std::optional<Soquete> aceita;
    try {
      aceita = _escuta.aceita(ESPERA, &par);
    } catch (const std::system_error& e) {
      _falhou(par, e);
      continue;
    }
    if (!aceita) continue;
    // The thread holds the connection and its own copy of the handler: it
    // may outlive this listener.
    auto conexao = std::make_shared<Soquete>(std::move(*aceita));
    try {
      _lanca([tratador = _tratador, conexao, par] { conduz(tratador, *conexao, par); });
    } catch (const std::system_error& e) {
      _falhou(par, e, conexao.get());
    }
  }
  _parado.sinaliza();
}

void ServidorTcp::_falhou(const Transporte& par, const std::system_error& erro, Soquete* conexao) {
  if (_falha) _falha(par, erro);
  if (conexao) conexao->fecha();
  _parar.espera(ESPERA);
}

void ServidorTcp::para() {
  _parar.sinaliza();
  _escuta.interrompe();
  _parado.espera(2 * ESPERA);
}

void ServidorTcp::fecha() { _escuta.fecha(); }

}  // namespace plataforma
