#include "plataforma/processo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "plataforma/sigpipe_posix.h"

namespace plataforma {
namespace {

TEST(SaidaDe, DaASaidaPadraoSemOErro) {
  EXPECT_EQ(saida_de({"sh", "-c", "printf 'a\\r\\nb'; echo erro >&2; exit 3"}, 5.0), "a\r\nb");
  // A large output does not stall the command on a full pipe.
  EXPECT_EQ(saida_de({"head", "-c", "300000", "/dev/zero"}, 5.0)->size(), 300000u);
}

TEST(SaidaDe, NadaQuandoNaoAbreOuPassaDoPrazo) {
  EXPECT_EQ(saida_de({"kestrom-comando-que-nao-existe"}, 5.0), std::nullopt);
  EXPECT_EQ(saida_de({}, 5.0), std::nullopt);
  // What it printed before the limit is not taken as its answer.
  EXPECT_EQ(saida_de({"sh", "-c", "echo parcial; exec sleep 30"}, 0.3), std::nullopt);
}

// This process ignores SIGPIPE; the commands it starts must not inherit that.
TEST(SaidaDe, OComandoTemOSigpipePadrao) {
  ignora_sigpipe();
  const auto status = saida_de({"grep", "^SigIgn:", "/proc/self/status"}, 5.0);
  ASSERT_TRUE(status);
  const unsigned long long ignorados =
      std::stoull(status->substr(status->find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignorados & (1ull << (SIGPIPE - 1)), 0u) << *status;
}

}  // namespace
}  // namespace plataforma
