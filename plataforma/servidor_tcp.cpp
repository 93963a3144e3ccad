#include "plataforma/servidor_tcp.h"

#include <thread>

namespace plataforma {
namespace {

// The longest wait of one accept: a stop is seen within it.
constexpr double ESPERA = 0.5;
// The pause after a failure that left its connection in the queue, so that
// the loop never spins on it.
constexpr double PAUSA = 0.05;

// One connection and its place, held by the connection's thread.
struct Conexao {
  Soquete soquete;
  Vagas::Vaga vaga;
};

// One connection, start to end. Nothing escapes: an exception leaving a
// std::thread would end the process.
void conduz(const ServidorTcp::Tratador& tratador, Soquete& conexao, const Transporte& par,
            Vagas::Vaga& vaga) noexcept {
  try {
    tratador(conexao, par, vaga);
  } catch (...) {
  }
  conexao.desliga_escrita();
  conexao.fecha();
}

void em_linha_nova(std::function<void()> trabalho) { std::thread(std::move(trabalho)).detach(); }

}  // namespace

ServidorTcp::ServidorTcp(const Transporte& onde, Tratador tratador, Falha falha, Recusa recusa,
                         Lanca lanca, Limites limites)
    : _escuta(onde.ip, onde.porta, FILA_MAXIMA),
      _tratador(std::move(tratador)),
      _falha(std::move(falha)),
      _recusa(std::move(recusa)),
      _lanca(lanca ? std::move(lanca) : Lanca(em_linha_nova)),
      _vagas(Vagas::cria(limites)) {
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
    std::optional<Vagas::Vaga> vaga = _vagas->toma(par.ip);
    if (!vaga) {
      _dispensa(*aceita);
      continue;
    }
    // The thread holds the connection and its own copy of the handler: it
    // may outlive this listener.
    auto conexao = std::make_shared<Conexao>(Conexao{std::move(*aceita), std::move(*vaga)});
    try {
      _lanca([tratador = _tratador, conexao, par] {
        conduz(tratador, conexao->soquete, par, conexao->vaga);
      });
    } catch (const std::system_error& e) {
      _falhou(par, e, &conexao->soquete);
    }
  }
  _parado.sinaliza();
}

void ServidorTcp::_dispensa(Soquete& conexao) noexcept {
  try {
    conexao.sem_espera();
    // What the client already sent is dropped, so that the close that
    // follows does not reset the connection before the refusal is read.
    conexao.descarta(65536);
  } catch (const std::system_error&) {
  }
  try {
    if (_recusa) _recusa(conexao);
  } catch (...) {
  }
  conexao.desliga_escrita();
  conexao.fecha();
}

void ServidorTcp::_falhou(const Transporte& par, const std::system_error& erro, Soquete* conexao) {
  if (_falha) _falha(par, erro);
  if (conexao) conexao->fecha();
  if (par.porta == 0) _parar.espera(PAUSA);
}

void ServidorTcp::para() {
  _parar.sinaliza();
  _escuta.interrompe();
  _parado.espera(2 * ESPERA);
}

void ServidorTcp::fecha() { _escuta.fecha(); }

}  // namespace plataforma
