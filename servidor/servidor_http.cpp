#include "servidor/servidor_http.h"

#include <exception>
#include <string>
#include <thread>
#include <typeinfo>

#include "plataforma/erro.h"
#include "plataforma/registro.h"
#include "servidor/medida.h"

namespace servidor {
namespace {

constexpr int FILA = 5;
constexpr double ESPERA = 0.5;  // how often the accept loop looks at the stop flag

void relata(const plataforma::Transporte& cliente, const std::string& descricao) {
  const std::string traco(40, '-');
  plataforma::registra_erro(traco + "\nException occurred during processing of request from " +
                            cliente.ip + ":" + std::to_string(cliente.porta) + "\n" + descricao +
                            "\n" + traco);
}

// One connection, start to end. Nothing escapes: an exception leaving a
// std::thread would end the process.
void atende(plataforma::Soquete conexao, plataforma::Transporte cliente, CanaisLaterais canais) {
  try {
    conexao.sem_atraso();
    Medida(std::move(conexao), cliente, std::move(canais)).atende();
  } catch (const std::system_error& e) {
    if (!plataforma::conexao_perdida(e.code()))
      relata(cliente, std::string("std::system_error: ") + e.what());
  } catch (const std::exception& e) {
    relata(cliente, std::string(typeid(e).name()) + ": " + e.what());
  } catch (...) {
    relata(cliente, "exceção desconhecida");
  }
}

}  // namespace

ServidorHttp::ServidorHttp(std::uint16_t porta) : _escuta("0.0.0.0", porta, FILA) {
  _parado.sinaliza();
}

ServidorHttp::~ServidorHttp() {
  para();
  fecha();
}

void ServidorHttp::liga(std::shared_ptr<const canais::Eco> eco,
                        std::shared_ptr<const canais::Retransmissor> retransmissor) {
  _canais = {std::move(eco), std::move(retransmissor)};
}

void ServidorHttp::serve() {
  _parado.limpa();
  while (!_parar.sinalizado()) {
    plataforma::Transporte cliente;
    std::optional<plataforma::Soquete> conexao;
    try {
      conexao = _escuta.aceita(ESPERA, &cliente);
    } catch (const std::system_error& e) {
      // Out of descriptors or memory for a moment: the loop goes on.
      relata(cliente, std::string("accept: ") + e.what());
      _parar.espera(ESPERA);
      continue;
    }
    if (conexao) std::thread(atende, std::move(*conexao), cliente, _canais).detach();
  }
  _parado.sinaliza();
}

void ServidorHttp::para() {
  _parar.sinaliza();
  _escuta.interrompe();
  _parado.espera(2 * ESPERA);
}

void ServidorHttp::fecha() { _escuta.fecha(); }

}  // namespace servidor
