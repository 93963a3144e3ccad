#include "servidor/rede/classificacao.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "plataforma/arquivos.h"

namespace rede {
namespace {

namespace fs = std::filesystem;

// Outputs recorded from the real tools, byte for byte (CR LF and the
// console code page on Windows).
std::string saida_gravada(const std::string& nome) {
  return plataforma::le_arquivo(fs::path(KESTROM_FONTES) / "testes/rede/saidas" / nome);
}

TEST(Networksetup, PortasDeHardwareSaoFisicasEWiFiPeloNomeDaPorta) {
  const Placas p = placas_do_networksetup(saida_gravada("networksetup.txt"));
  EXPECT_EQ(p.fisicas, (std::set<std::string>{"bridge0", "en0", "en1", "en2", "en3", "en7"}));
  EXPECT_EQ(p.wifi, std::set<std::string>{"en1"});
}

TEST(Networksetup, PedacosSemDispositivoOuSemNomeNaoContam) {
  EXPECT_EQ(placas_do_networksetup(""), Placas{});
  EXPECT_EQ(placas_do_networksetup("Hardware Port: Wi-Fi\nDevice:   \n"), Placas{});
  // The first "Device:" of a piece is the one that names it.
  const Placas p = placas_do_networksetup("Hardware Port: Wi-Fi\n  Device:\ten5 x\nDevice: en9\n");
  EXPECT_EQ(p.fisicas, std::set<std::string>{"en5"});
  EXPECT_EQ(p.wifi, std::set<std::string>{"en5"});
  // Only a piece that begins with "Wi-Fi" is Wi-Fi.
  EXPECT_TRUE(placas_do_networksetup("Hardware Port: AirPort Wi-Fi\nDevice: en4\n").wifi.empty());
}

TEST(Powershell, LinhasComChaveEmMaiusculas) {
  EXPECT_EQ(fisicas_do_powershell(saida_gravada("powershell.txt")),
            (std::set<std::string>{"{8A3F0C21-5B7E-4D2A-9C61-3E0F7B2D4A10}",
                                   "{B41E6D02-7C93-4F58-A1D4-60E2C9F3B785}"}));
  EXPECT_TRUE(fisicas_do_powershell("Get-NetAdapter : not recognized\r\n").empty());
}

TEST(Netsh, CadaLinhaGuidViraUmaChave) {
  EXPECT_EQ(wifi_do_netsh(saida_gravada("netsh.txt")),
            (std::set<std::string>{"{0D6C11F4-2A8B-4E37-B9C0-5F14E8A2D3C6}",
                                   "{B41E6D02-7C93-4F58-A1D4-60E2C9F3B785}"}));
  EXPECT_EQ(wifi_do_netsh(saida_gravada("netsh_pt.txt")),
            std::set<std::string>{"{7F2A9B13-C4D5-4E6F-8A90-B1C2D3E4F506}"});
  EXPECT_TRUE(wifi_do_netsh(saida_gravada("netsh_sem_servico.txt")).empty());
  EXPECT_TRUE(wifi_do_netsh("    GUID sem dois pontos\r\n").empty());
  EXPECT_EQ(wifi_do_netsh("guid: abc"), std::set<std::string>{"{ABC}"});
}

TEST(ContemSemCaixa, ComparaEmMaiusculas) {
  const std::set<std::string> nomes{"{B41E6D02-7C93-4F58-A1D4-60E2C9F3B785}"};
  EXPECT_TRUE(contem_sem_caixa(nomes, "{b41e6d02-7c93-4f58-a1d4-60e2c9f3b785}"));
  EXPECT_FALSE(contem_sem_caixa(nomes, "{B41E6D02-7C93-4F58-A1D4-60E2C9F3B786}"));
}

}  // namespace
}  // namespace rede
