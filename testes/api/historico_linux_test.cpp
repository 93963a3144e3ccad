#include "servidor/api/historico.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "apoio/pasta_so_de_leitura.h"
#include "apoio/pasta_temporaria.h"
#include "apoio/rede_de_teste.h"
#include "servidor/api/medicao.h"
#include "servidor/config/json_texto.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

// The record of a run at `lugar`, downloading `mbps`.
Json registro(const std::string& lugar, double mbps = 100) {
  Json corpo = {{"lugar", lugar},
                {"resumo", {{"download", mbps * 1e6}, {"upload", 20e6}}},
                {"notas", Json::object()},
                {"duracao", 21}};
  return registro_da_medida(std::get<Json>(confere_medida(corpo)),
                            {"2026-12-18T20:00:00Z", "10.0.0.5", "Sala", "10.0.0.1", 0});
}

std::string linha(const std::string& lugar) { return json_texto(registro(lugar)); }

std::string conteudo(const fs::path& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void escreve(const fs::path& caminho, const std::string& texto) {
  std::ofstream(caminho, std::ios::binary) << texto;
}

unsigned modo(const fs::path& caminho) {
  struct stat st {};
  EXPECT_EQ(::stat(caminho.c_str(), &st), 0);
  return st.st_mode & 0777;
}

class NoArquivo : public testing::Test {
 protected:
  teste::PastaTemporaria pasta;
  fs::path arquivo = pasta.caminho() / "dados" / "medidas.jsonl";
};

TEST_F(NoArquivo, UmaLinhaPorMedidaSoDoDono) {
  Historico h(arquivo, true);
  EXPECT_TRUE(h.retrato()->linhas.empty());
  EXPECT_TRUE(h.retrato()->gravado);
  EXPECT_FALSE(fs::exists(arquivo));  // loading writes nothing

  EXPECT_EQ(h.retrato()->mudancas, 0u);
  EXPECT_TRUE(h.acrescenta(registro("Sala")));
  EXPECT_TRUE(h.acrescenta(registro("Quarto; 2")));
  EXPECT_EQ(conteudo(arquivo), linha("Sala") + "\n" + linha("Quarto; 2") + "\n");
  EXPECT_EQ(modo(arquivo), 0600u);
  EXPECT_EQ(h.retrato()->linhas, (std::vector<std::string>{linha("Sala"), linha("Quarto; 2")}));
  EXPECT_EQ(h.retrato()->mudancas, 2u);

  // The next process reads the same history back.
  Historico depois(arquivo, true);
  EXPECT_EQ(depois.retrato()->linhas, h.retrato()->linhas);

  EXPECT_TRUE(h.apaga());
  EXPECT_EQ(conteudo(arquivo), "");
  EXPECT_EQ(modo(arquivo), 0600u);
  EXPECT_TRUE(h.retrato()->linhas.empty());
  EXPECT_EQ(h.retrato()->mudancas, 3u);
}

TEST_F(NoArquivo, AlemDoLimiteSaiAMaisAntiga) {
  fs::create_directories(arquivo.parent_path());
  std::string texto;
  for (std::size_t i = 0; i < MAX_MEDIDAS; ++i) texto += linha("L" + std::to_string(i)) + "\n";
  escreve(arquivo, texto);
  Historico h(arquivo, true);
  ASSERT_EQ(h.retrato()->linhas.size(), MAX_MEDIDAS);
  EXPECT_EQ(conteudo(arquivo), texto);  // nothing to repair

  EXPECT_TRUE(h.acrescenta(registro("nova")));
  const auto r = h.retrato();
  ASSERT_EQ(r->linhas.size(), MAX_MEDIDAS);
  EXPECT_EQ(r->linhas.front(), linha("L1"));
  EXPECT_EQ(r->linhas.back(), linha("nova"));
  EXPECT_EQ(conteudo(arquivo), texto.substr(texto.find('\n') + 1) + linha("nova") + "\n");
  EXPECT_EQ(modo(arquivo), 0600u);
  EXPECT_FALSE(fs::exists(arquivo.string() + ".novo"));

  // A file that holds more (another build, a hand edit) loads its newest.
  escreve(arquivo, linha("velha") + "\n" + linha("a") + "\n" + linha("b") + "\n");
  Historico pequeno(arquivo, true, 2);
  EXPECT_EQ(pequeno.retrato()->linhas, (std::vector<std::string>{linha("a"), linha("b")}));
  EXPECT_EQ(conteudo(arquivo), linha("a") + "\n" + linha("b") + "\n");
}

TEST_F(NoArquivo, UltimaLinhaCortadaFicaDeForaEOArquivoSeConserta) {
  fs::create_directories(arquivo.parent_path());
  const std::string inteiras = linha("Sala") + "\n" + linha("Cozinha") + "\n";
  const std::string terceira = linha("Quarto");
  // Cut as a kill in the middle of the one write leaves it (every cut of a
  // line is in the record's own test).
  for (const std::size_t n : {std::size_t{1}, terceira.size() / 2, terceira.size() - 1}) {
    escreve(arquivo, inteiras + terceira.substr(0, n));
    Historico h(arquivo, true);
    ASSERT_EQ(h.retrato()->linhas, (std::vector<std::string>{linha("Sala"), linha("Cozinha")}))
        << n;
    EXPECT_TRUE(h.retrato()->gravado);
    ASSERT_EQ(conteudo(arquivo), inteiras) << n;
    // The next run starts on a line of its own.
    h.acrescenta(registro("Quarto"));
    ASSERT_EQ(conteudo(arquivo), inteiras + terceira + "\n") << n;
  }
  // A whole record that lost only its line break is kept.
  escreve(arquivo, inteiras + terceira);
  Historico h(arquivo, true);
  EXPECT_EQ(h.retrato()->linhas.size(), 3u);
  EXPECT_EQ(conteudo(arquivo), inteiras + terceira + "\n");

  // Lines that are no record anywhere in the file go too; CR LF is read.
  escreve(arquivo, "lixo\n" + linha("Sala") + "\r\n\n{\"quando\": 1}\n" + linha("Cozinha") + "\n");
  Historico mexido(arquivo, true);
  EXPECT_EQ(mexido.retrato()->linhas, (std::vector<std::string>{linha("Sala"), linha("Cozinha")}));
  EXPECT_EQ(conteudo(arquivo), inteiras);
}

TEST_F(NoArquivo, PastaSoDeLeituraGuardaNaMemoria) {
  PRECISA_DE_NAMESPACES();
  fs::create_directories(arquivo.parent_path());
  const std::string texto = linha("Sala") + "\n" + linha("Cozinha").substr(0, 30);
  escreve(arquivo, texto);
  teste::com_pasta_so_de_leitura(arquivo.parent_path(), [&] {
    Historico h(arquivo, false);
    EXPECT_EQ(h.retrato()->linhas, std::vector<std::string>{linha("Sala")});
    EXPECT_FALSE(h.retrato()->gravado);
    EXPECT_FALSE(h.acrescenta(registro("Quarto")));
    EXPECT_EQ(h.retrato()->linhas, (std::vector<std::string>{linha("Sala"), linha("Quarto")}));
    EXPECT_FALSE(h.apaga());
    EXPECT_TRUE(h.retrato()->linhas.empty());
  });
  EXPECT_EQ(conteudo(arquivo), texto);
}

TEST_F(NoArquivo, GravacaoQueFalhaFicaNaMemoriaEOArquivoAlcancaDepois) {
  PRECISA_DE_NAMESPACES();
  Historico h(arquivo, true);
  ASSERT_TRUE(h.acrescenta(registro("Sala")));
  teste::com_pasta_so_de_leitura(arquivo.parent_path(), [&] {
    EXPECT_FALSE(h.acrescenta(registro("Cozinha")));
    EXPECT_FALSE(h.retrato()->gravado);
  });
  EXPECT_EQ(conteudo(arquivo), linha("Sala") + "\n");
  // Writable again: the file gets the whole history, the missed run included.
  EXPECT_TRUE(h.acrescenta(registro("Quarto")));
  EXPECT_TRUE(h.retrato()->gravado);
  EXPECT_EQ(conteudo(arquivo),
            linha("Sala") + "\n" + linha("Cozinha") + "\n" + linha("Quarto") + "\n");
}

TEST_F(NoArquivo, MudancasDeVariasConexoesUmaDeCadaVez) {
  Historico h(arquivo, true);
  std::atomic<bool> parar{false};
  std::thread leitor([&] {
    std::size_t antes = 0;
    while (!parar) {
      const auto r = h.retrato();
      EXPECT_GE(r->linhas.size(), antes);  // snapshots never go back
      antes = r->linhas.size();
    }
  });
  std::vector<std::thread> conexoes;
  for (int t = 0; t < 4; ++t)
    conexoes.emplace_back([&h, t] {
      for (int i = 0; i < 25; ++i)
        h.acrescenta(registro(std::to_string(t) + "-" + std::to_string(i)));
    });
  for (std::thread& c : conexoes) c.join();
  parar = true;
  leitor.join();
  const auto r = h.retrato();
  EXPECT_EQ(r->mudancas, 100u);
  EXPECT_EQ(std::set<std::string>(r->linhas.begin(), r->linhas.end()).size(), 100u);
  std::string texto;
  for (const std::string& l : r->linhas) texto += l + "\n";
  EXPECT_EQ(conteudo(arquivo), texto);
}

}  // namespace
}  // namespace servidor
