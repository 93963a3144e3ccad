#include "servidor/config/pasta_de_dados.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "apoio/pasta_temporaria.h"
#include "plataforma/sistema.h"
#include "servidor/config/identidade.h"

namespace servidor {
namespace {

struct CasoDePasta {
  const char* descricao;
  const char* dados;
  const char* pacote;
  fs::path (*esperado)();
};

const fs::path PROGRAMA = "/opt/kestrom/programa";
fs::path casa() { return plataforma::pasta_pessoal(); }
fs::path aqui() { return fs::current_path(); }

class PastaDeDados : public testing::TestWithParam<CasoDePasta> {};

TEST_P(PastaDeDados, Resolve) {
  const CasoDePasta& c = GetParam();
  EXPECT_EQ(pasta_de_dados(c.dados, c.pacote, PROGRAMA), c.esperado());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PastaDeDados,
    testing::Values(
        CasoDePasta{"dados_absoluto", "/srv/dados", "/media/pen",
                    [] { return fs::absolute("/srv/dados"); }},
        CasoDePasta{"dados_relativo", "meus/dados", "", [] { return aqui() / "meus/dados"; }},
        CasoDePasta{"dados_na_casa", "~/dados", "", [] { return casa() / "dados"; }},
        CasoDePasta{"dados_a_casa", "~", "", [] { return casa(); }},
        CasoDePasta{"til_de_outro_usuario_fica", "~fulano/d", "",
                    [] { return aqui() / "~fulano/d"; }},
        CasoDePasta{"pacote", "", "/media/pen",
                    [] { return fs::absolute("/media/pen") / ".dados" / COMPUTADOR(); }},
        CasoDePasta{"pacote_na_casa", "", "~/pen",
                    [] { return casa() / "pen" / ".dados" / COMPUTADOR(); }},
        CasoDePasta{"pacote_relativo", "", "pen",
                    [] { return aqui() / "pen" / ".dados" / COMPUTADOR(); }},
        CasoDePasta{"programa", "", "", [] { return PROGRAMA / ".dados" / COMPUTADOR(); }}),
    [](const testing::TestParamInfo<CasoDePasta>& i) { return i.param.descricao; });

TEST(Gravavel, CriaAPastaENaoDeixaNada) {
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  const fs::path dados = pasta / "a" / "b";
  EXPECT_TRUE(gravavel(dados));
  EXPECT_TRUE(fs::is_directory(dados));
  EXPECT_TRUE(fs::is_empty(dados));
  EXPECT_TRUE(gravavel(dados));  // an existing folder is fine
}

TEST(Gravavel, FalsoQuandoAPastaNaoPodeExistir) {
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  std::ofstream(pasta / "arquivo") << "x";
  EXPECT_FALSE(gravavel(pasta / "arquivo" / "dados"));
}

// The entry defines the folder while a connection thread may already ask
// for it (the sanitizers' trees see a race here if there is one).
TEST(PastaDoPrograma, DefinidaEnquantoOutraLinhaLe) {
  const fs::path antes = pasta_do_programa();
  const fs::path depois = PROGRAMA;
  std::atomic<bool> lendo{true};
  std::thread leitor([&] {
    while (lendo) {
      const fs::path vista = pasta_do_programa();
      if (vista != antes && vista != depois) ADD_FAILURE() << vista;
    }
  });
  define_pasta_do_programa(depois);
  EXPECT_EQ(pasta_do_programa(), depois);
  lendo = false;
  leitor.join();
}

}  // namespace
}  // namespace servidor
