#include "servidor/laco.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// Requests posted before the loop runs: "desliga" wins in any order, and
// reopenings before it count as one.
TEST(Laco, DesligaVenceQualquerOrdemEReaberturasContamComoUma) {
  const struct {
    std::vector<Acao> pedidos;
    std::string passos;  // what the loop did before it ended
  } casos[] = {
      {{Acao::reabre, Acao::desliga}, ""},
      {{Acao::desliga, Acao::reabre}, ""},
      {{Acao::desliga, Acao::reabre, Acao::reabre}, ""},
      {{Acao::reabre, Acao::reabre}, "r"},
  };
  for (const auto& caso : casos) {
    Laco laco;
    Diario d;
    for (Acao a : caso.pedidos) laco.pede(a);
    laco.roda(d.tambem([&] { laco.pede(Acao::desliga); }));
    EXPECT_EQ(d.passos, caso.passos) << caso.pedidos.size();
  }
}

// A reopening posted by a timer thread at the same moment as the shutdown
// never takes its place: once both are posted, the loop has ended or ends
// at its next wake, without a periodic check in between.
TEST(Laco, ReaberturaDeOutraLinhaNuncaApagaODesliga) {
  for (int i = 0; i < 200; ++i) {
    Laco laco;
    std::atomic<bool> postados{false};
    std::thread reabre([&] { laco.pede(Acao::reabre); });
    std::thread desliga([&] { laco.pede(Acao::desliga); });
    std::thread vigia([&] {
      reabre.join();
      desliga.join();
      postados = true;
    });
    bool perdido = false;
    laco.roda({[&] {
                 if (postados) {
                   perdido = true;
                   laco.pede(Acao::desliga);  // ends this loop however it fails
                 }
               },
               [] {}},
              0.01);
    vigia.join();
    ASSERT_FALSE(perdido) << "volta " << i;
  }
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
