#include "servidor/laco.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace servidor {
namespace {

// The steps record what the loop did, in order.
struct Diario {
  std::string passos;
  Laco::Passos tambem(const std::function<void()>& ao_reabrir = {}) {
    return {[this] { passos += "c"; },
            [this, ao_reabrir] {
              passos += "r";
              if (ao_reabrir) ao_reabrir();
            }};
  }
};

TEST(Laco, SoOUltimoPedidoAntesDeAcordarContaEDesligaSemReabrir) {
  Laco laco;
  Diario d;
  laco.pede(Acao::reabre);
  laco.pede(Acao::desliga);
  laco.roda(d.tambem());
  EXPECT_EQ(d.passos, "");
}

TEST(Laco, ReabreUmaVezPorDespertarEDepoisDesliga) {
  Laco laco;
  Diario d;
  laco.pede(Acao::desliga);
  laco.pede(Acao::reabre);
  laco.pede(Acao::reabre);
  int reaberturas = 0;
  laco.roda(d.tambem([&] {
    if (++reaberturas == 1) laco.pede(Acao::desliga);
  }));
  EXPECT_EQ(d.passos, "r");
}

TEST(Laco, SemPedidoConfereACadaPeriodo) {
  Laco laco;
  Diario d;
  Laco::Passos passos = d.tambem();
  passos.confere = [&] {
    d.passos += "c";
    if (d.passos.size() == 3) laco.pede(Acao::desliga);
  };
  laco.roda(passos, 0.01);
  EXPECT_EQ(d.passos, "ccc");
}

TEST(Laco, PedidoDeOutraLinhaJaSeLeAoAcordar) {
  // A loop that woke before the request could be read would take it for a
  // reopening.
  for (int i = 0; i < 200; ++i) {
    Laco laco;
    Diario d;
    std::thread outra([&] { laco.pede(Acao::desliga); });
    laco.roda(d.tambem([&] { laco.pede(Acao::desliga); }));
    outra.join();
    ASSERT_EQ(d.passos, "");
  }
}

TEST(Laco, ErroDeUmPassoTerminaOLaco) {
  Laco laco;
  laco.pede(Acao::reabre);
  EXPECT_THROW(
      laco.roda({[] {}, [] { throw std::runtime_error("as anteriores também não abriram"); }}),
      std::runtime_error);
}

}  // namespace
}  // namespace servidor
