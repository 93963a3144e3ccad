#include "plataforma/vagas.h"

#include <gtest/gtest.h>

#include <vector>

namespace plataforma {
namespace {

// Each row asks for a place, in order, with the places given so far held.
TEST(Vagas, PorEnderecoENoTotal) {
  const auto vagas = Vagas::cria({2, 6});
  std::vector<Vagas::Vaga> tomadas;
  struct Caso {
    const char* endereco;
    bool da;
  };
  const Caso casos[] = {
      {"10.0.0.1", true},  {"10.0.0.1", true},
      {"10.0.0.1", false},  // its own cap
      {"10.0.0.2", true},   // another is served
      {"127.0.0.1", true}, {"127.0.0.1", true},
      {"127.0.0.2", true},                        // this computer: the total only
      {"10.0.0.3", false}, {"127.0.0.1", false},  // the total
  };
  for (const Caso& c : casos) {
    std::optional<Vagas::Vaga> v = vagas->toma(c.endereco);
    EXPECT_EQ(v.has_value(), c.da) << c.endereco << " depois de " << tomadas.size();
    if (v) tomadas.push_back(std::move(*v));
  }
}

TEST(Vagas, AVagaVoltaQuandoAConexaoAcaba) {
  const auto vagas = Vagas::cria({1, 2});
  std::optional<Vagas::Vaga> a = vagas->toma("10.0.0.1");
  std::optional<Vagas::Vaga> b = vagas->toma("127.0.0.1");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(vagas->toma("10.0.0.2"));
  a.reset();
  b.reset();
  std::optional<Vagas::Vaga> c = vagas->toma("10.0.0.1");
  EXPECT_TRUE(c);
  EXPECT_FALSE(vagas->toma("10.0.0.1"));
  EXPECT_TRUE(vagas->toma("10.0.0.2"));
}

// An address at its cap: a newer connection takes the place that has waited
// idle the longest, which is woken once and told so; a place that is not
// waiting, or this computer's, is never given up; the places given up count
// apart until their connections end, up to the cap again.
TEST(Vagas, ANovaTomaAVagaOciosaMaisAntigaDoEndereco) {
  const auto vagas = Vagas::cria({2, 10});
  std::optional<Vagas::Vaga> a = vagas->toma("10.0.0.1");
  std::optional<Vagas::Vaga> b = vagas->toma("10.0.0.1");
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(vagas->toma("10.0.0.1")) << "nenhuma à espera";

  int acordou_a = 0, acordou_b = 0;
  std::optional<Vagas::Espera> espera_b = b->espera([&] { ++acordou_b; });
  std::optional<Vagas::Espera> espera_a = a->espera([&] { ++acordou_a; });
  EXPECT_TRUE(vagas->toma("10.0.0.2").has_value()) << "outro endereço não mexe nas esperas";
  std::optional<Vagas::Vaga> c = vagas->toma("10.0.0.1");
  ASSERT_TRUE(c);
  EXPECT_EQ(acordou_b, 1) << "a que espera há mais tempo";
  EXPECT_EQ(acordou_a, 0);
  EXPECT_TRUE(espera_b->cedida());
  EXPECT_FALSE(espera_a->cedida());
  espera_b.reset();
  EXPECT_TRUE(b->espera([&] { ++acordou_b; }).cedida()) << "cedida não volta a esperar";

  std::optional<Vagas::Vaga> d = vagas->toma("10.0.0.1");
  ASSERT_TRUE(d);
  EXPECT_EQ(acordou_a, 1);
  espera_a.reset();
  EXPECT_FALSE(vagas->toma("10.0.0.1")) << "c e d não esperam";
  const Vagas::Espera espera_c = c->espera([] {});
  EXPECT_FALSE(vagas->toma("10.0.0.1")) << "duas cedidas ainda fechando: o teto delas";
  a.reset();
  EXPECT_TRUE(vagas->toma("10.0.0.1")) << "uma cedida acabou";

  // This computer's connections count in the total alone and are never given up.
  std::vector<Vagas::Vaga> locais;
  while (std::optional<Vagas::Vaga> v = vagas->toma("127.0.0.1")) locais.push_back(std::move(*v));
  int acordou_local = 0;
  const Vagas::Espera espera_local = locais.front().espera([&] { ++acordou_local; });
  EXPECT_FALSE(vagas->toma("127.0.0.1"));
  EXPECT_FALSE(vagas->toma("10.0.0.3"));
  EXPECT_EQ(acordou_local, 0);
  EXPECT_FALSE(espera_local.cedida());
}

}  // namespace
}  // namespace plataforma
