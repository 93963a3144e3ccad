#include "servidor/api/alcance.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace servidor {
namespace {

using plataforma::CategoriaDaRede;
using plataforma::Firewall;
using plataforma::LeituraDoFirewall;

const std::string MESMA_REDE =
    "Confira se o celular está na mesma rede Wi-Fi que este computador, e não numa rede de "
    "visitantes.";
const std::string FIREWALL_DO_LINUX =
    "Confira se o firewall deste computador deixa entrar conexões na porta TCP 8790.";
const std::string DE_NOVO =
    "Depois, abra de novo no celular o endereço do painel, ou leia o código QR.";

TEST(Alcance, AvisoSoQuandoNenhumOutroAparelhoChegou) {
  const LeituraDoFirewall nao_sei_no_windows{Firewall::nao_sei, CategoriaDaRede::desconhecida,
                                             true};
  const struct {
    const char* caso;
    double no_ar;
    std::vector<std::string> chegadas;
    LeituraDoFirewall firewall;
    bool avisa;
    std::optional<std::string> causa;
    std::size_t passos;
    std::string terceiro_passo;  // "" when not looked at
  } casos[] = {
      {"cedo demais", 119.9, {}, {}, false, {}, 0, ""},
      {"um celular chegou", 600, {"127.0.0.1", "10.0.0.7"}, {}, false, {}, 0, ""},
      {"só o próprio computador, Linux",
       120,
       {"127.0.0.1", "127.0.1.1", "10.0.0.2"},
       {},
       true,
       {},
       4,
       FIREWALL_DO_LINUX},
      {"ninguém, Windows sem leitura (wine)", 300, {}, nao_sei_no_windows, true, {}, 4, ""},
      {"firewall bloqueia na Pública",
       300,
       {"127.0.0.1"},
       {Firewall::bloqueia, CategoriaDaRede::publica, true},
       true,
       "O Firewall do Windows bloqueia o Kestrom-Server nesta rede, marcada como Pública",
       3,
       DE_NOVO},
      {"firewall bloqueia na Privada",
       300,
       {},
       {Firewall::bloqueia, CategoriaDaRede::privada, true},
       true,
       "O Firewall do Windows bloqueia o Kestrom-Server nesta rede, marcada como Privada",
       2,
       ""},
      {"firewall deixa: a rede",
       300,
       {},
       {Firewall::deixa, CategoriaDaRede::privada, true},
       true,
       {},
       3,
       DE_NOVO},
      {"firewall desligado: a rede",
       300,
       {},
       {Firewall::desligado, CategoriaDaRede::publica, true},
       true,
       {},
       3,
       DE_NOVO},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    EntradaDoAlcance e;
    e.no_ar = c.no_ar;
    e.chegadas = c.chegadas;
    e.proprios = {"10.0.0.2", "192.168.0.20"};
    e.firewall = c.firewall;
    e.porta = 8790;
    const std::optional<AvisoDeAlcance> a = aviso_de_alcance(e);
    ASSERT_EQ(a.has_value(), c.avisa);
    if (!a) {
      EXPECT_EQ(texto_do_alcance(a), R"({"aviso": null})");
      continue;
    }
    EXPECT_EQ(a->causa, c.causa);
    ASSERT_EQ(a->passos.size(), c.passos);
    EXPECT_EQ(a->passos.back(), DE_NOVO);
    if (!c.causa) {
      EXPECT_EQ(a->passos.front(), MESMA_REDE);
    }
    if (!c.terceiro_passo.empty()) {
      EXPECT_EQ(a->passos[2], c.terceiro_passo);
    }
  }
}

TEST(Alcance, ComoORespondeAoPainel) {
  EntradaDoAlcance e;
  e.no_ar = 200;
  e.firewall = {Firewall::bloqueia, CategoriaDaRede::dominio, true};
  const auto j = nlohmann::json::parse(texto_do_alcance(aviso_de_alcance(e)));
  EXPECT_EQ(j["aviso"]["causa"],
            "O Firewall do Windows bloqueia o Kestrom-Server nesta rede de domínio");
  EXPECT_EQ(j["aviso"]["passos"].size(), 2u);
  e.firewall = {};
  EXPECT_TRUE(
      nlohmann::json::parse(texto_do_alcance(aviso_de_alcance(e)))["aviso"]["causa"].is_null());
}

// On Linux there is nothing to read; it never throws.
TEST(Alcance, LeituraDoSistemaNuncaFalhaComErro) {
  const LeituraDoFirewall l = plataforma::le_firewall();
  if (!l.do_windows) {
    EXPECT_EQ(l.estado, Firewall::nao_sei);
  }
}

}  // namespace
}  // namespace servidor
