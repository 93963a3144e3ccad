#include <gtest/gtest.h>

#include "plataforma/processo.h"

namespace plataforma {
namespace {

// Only standard output, with its own line ends; the exit status is not
// looked at.
TEST(SaidaDeNoWindows, DaASaidaPadraoSemOErro) {
  EXPECT_EQ(saida_de({"cmd", "/c", "echo a& echo erro 1>&2& exit 3"}, 10.0), "a\r\n");
}

TEST(SaidaDeNoWindows, NadaQuandoNaoAbre) {
  EXPECT_EQ(saida_de({"kestrom-comando-que-nao-existe"}, 5.0), std::nullopt);
  EXPECT_EQ(saida_de({}, 5.0), std::nullopt);
}

}  // namespace
}  // namespace plataforma
