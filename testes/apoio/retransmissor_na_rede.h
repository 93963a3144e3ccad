// A fixture for the relay's tests: a network namespace of the test's own
// with two private addresses, the relay opened inside it as the service set
// would open it (its loop on a thread of its own), and a clock that the
// test moves by hand. The test's thread stays inside the namespace.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "apoio/cliente_turn.h"
#include "apoio/rede_de_teste.h"
#include "plataforma/evento.h"
#include "plataforma/relogio.h"
#include "servidor/canais/retransmissor.h"
#include "servidor/rede/interfaces.h"

namespace teste {

inline constexpr std::uint16_t PORTA = 3478;  // the namespace is the test's own
inline const std::string IP1 = "10.61.0.1";
inline const std::string IP2 = "10.61.0.2";

class RetransmissorNaRede : public ::testing::Test {
 protected:
  void SetUp() override {
    PRECISA_DE_NAMESPACES();
    _rede = std::make_unique<RedeDeTeste>();
    _ns = _rede->hospedeiro("turn", {IP1 + "/24", IP2 + "/24"});
    _dentro = std::make_unique<DentroDe>(_ns);
  }

  void TearDown() override {
    fecha();
    _dentro.reset();
    _rede.reset();
  }

  // The relay opens on the test's thread, inside the namespace, as the
  // service set would open it.
  void abre() {
    auto fontes = rede::Inventario::fontes_do_sistema();
    fontes.relogio = [this] { return _agora.load(); };
    auto inventario = std::make_shared<rede::Inventario>(std::move(fontes));
    _retransmissor = std::make_unique<canais::Retransmissor>(
        PORTA, _parar,
        canais::Arredores{[this] { return _agora.load(); },
                          [inventario] { return inventario->enderecos_privados(); }});
    _linha = std::thread([this] {
      DentroDe dentro(_ns);
      _retransmissor->roda();
    });
  }

  void fecha() {
    if (!_retransmissor) return;
    _parar.sinaliza();
    _retransmissor->acorda();
    _linha.join();
    _retransmissor->fecha();
    _retransmissor.reset();
    _parar.limpa();
  }

  // Moves the clock on and wakes the loop to see it.
  void avanca(double segundos) {
    _agora.fetch_add(segundos);
    _retransmissor->acorda();
  }

  // Moves the clock past the next sweep and waits for `condicao` to hold.
  template <class Condicao>
  bool depois_da_varredura(Condicao condicao) {
    avanca(6);
    const double fim = plataforma::monotonico() + 5;
    while (plataforma::monotonico() < fim) {
      if (condicao()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  ClienteTurn cliente(const std::string& onde = IP1) {
    return ClienteTurn(IP1, {onde, PORTA}, canais::TURN_SENHA);
  }

  canais::Retransmissor& retransmissor() { return *_retransmissor; }
  std::string em(const std::string& comando) { return _rede->em(_ns, comando); }

 private:
  std::unique_ptr<RedeDeTeste> _rede;
  std::string _ns;
  std::unique_ptr<DentroDe> _dentro;
  std::atomic<double> _agora{1000};
  plataforma::Evento _parar;
  std::unique_ptr<canais::Retransmissor> _retransmissor;
  std::thread _linha;
};

}  // namespace teste
