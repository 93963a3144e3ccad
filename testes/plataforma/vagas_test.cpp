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

}  // namespace
}  // namespace plataforma
