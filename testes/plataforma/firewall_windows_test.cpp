#include <windows.h>

#include <gtest/gtest.h>

#include "plataforma/firewall.h"

namespace plataforma {
namespace {

// Wine's firewall objects answer little: the reading says "não sei" and
// never throws; on Windows itself it names the state of the network in use.
TEST(FirewallDoWindows, LeSemMudarNadaESobWineNaoSabe) {
  const LeituraDoFirewall l = le_firewall();
  EXPECT_TRUE(l.do_windows);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll && ::GetProcAddress(ntdll, "wine_get_version");
  if (wine) {
    EXPECT_EQ(l.estado, Firewall::nao_sei);
  } else if (l.estado != Firewall::nao_sei) {
    EXPECT_NE(l.categoria, CategoriaDaRede::desconhecida);
  }
  // A second reading in the same thread finds COM as the first left it.
  EXPECT_EQ(le_firewall().estado, l.estado);
}

}  // namespace
}  // namespace plataforma
