#include <gtest/gtest.h>

#include "servidor/rede/classificacao.h"

namespace rede {
namespace {

// Where PowerShell's Get-NetAdapter and the WLAN service give nothing (as
// under wine), both sets stay empty, silently.
TEST(PlacasNoWindows, SemPowershellOsConjuntosFicamVazios) {
  const Placas p = le_placas();
  EXPECT_TRUE(p.fisicas.empty());
  EXPECT_TRUE(p.wifi.empty());
  EXPECT_FALSE(raiz_do_sys());
}

}  // namespace
}  // namespace rede
