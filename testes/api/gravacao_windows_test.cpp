#include <windows.h>

#include <gtest/gtest.h>

#include "plataforma/erro.h"
#include "servidor/api/gravacao.h"

namespace servidor {
namespace {

// The system's own codes, as a write on a full or a protected stick fails.
TEST(GravacaoNoWindows, CodigosDoSistema) {
  const auto frase = [](DWORD codigo) {
    return falha_de_gravacao(plataforma::erro_do_sistema(static_cast<int>(codigo)), "as medidas");
  };
  EXPECT_EQ(frase(ERROR_DISK_FULL).substr(0, 24), "o pendrive (ou o disco) ");
  EXPECT_EQ(frase(ERROR_HANDLE_DISK_FULL).substr(0, 24), "o pendrive (ou o disco) ");
  EXPECT_EQ(frase(ERROR_WRITE_PROTECT).substr(0, 21), "a pasta do servidor n");
  EXPECT_EQ(frase(ERROR_ACCESS_DENIED).substr(0, 21), "a pasta do servidor n");
}

}  // namespace
}  // namespace servidor
