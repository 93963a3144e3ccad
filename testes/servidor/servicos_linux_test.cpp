// The service set opened for real inside a network namespace of the test's
// own, with a thread start that the test makes fail.
#include "servidor/servicos.h"

#include <gtest/gtest.h>

#include <system_error>
#include <thread>

#include "apoio/rede_de_teste.h"
#include "servidor/canais/porta_livre.h"

namespace servidor {
namespace {

// Whichever thread cannot start, as when the system has no room for one
// more: the system's error passes on, the threads already started are
// stopped and joined, every port is free again, and the process goes on.
TEST(Servicos, LinhaQueNaoNasceNaoDeixaNadaAbertoNemRodando) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  teste::DentroDe dentro(rede.hospedeiro("servicos", {"10.62.0.1/24"}));
  const Configuracao& c = PADRAO();
  for (int falha = 0; falha < 4; ++falha) {
    int iniciadas = 0;
    const Servicos::Arranque arranque = [&](std::function<void()> trabalho) {
      if (iniciadas == falha)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "pthread_create");
      ++iniciadas;
      return Servicos::arranca(std::move(trabalho));
    };
    try {
      Servicos s(c, arranque);
      ADD_FAILURE() << "abriu sem a linha " << falha;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again) << falha;
    }
    EXPECT_TRUE(canais::porta_livre(static_cast<std::uint16_t>(c.portaEco), true)) << falha;
    EXPECT_TRUE(canais::porta_livre(static_cast<std::uint16_t>(c.turnPorta), true)) << falha;
    EXPECT_TRUE(canais::porta_livre(static_cast<std::uint16_t>(c.portaFonte), false)) << falha;
    EXPECT_TRUE(canais::porta_livre(static_cast<std::uint16_t>(c.portaHttp), false)) << falha;
  }
  Servicos(c).fecha();
}

}  // namespace
}  // namespace servidor
