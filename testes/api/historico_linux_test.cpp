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
}

// What a stored file keeps through a start, a rewrite at the cap (3 lines
// here) and a clearing: a line that is no record of this version stays as it
// was and counts for the cap; only a torn last line may go.
TEST_F(NoArquivo, LinhaQueEstaVersaoNaoLeFicaNoArquivo) {
  fs::create_directories(arquivo.parent_path());
  Json mais_novo = registro("Cozinha");
  mais_novo["sinal"] = -61;  // a member of a newer version
  const std::string novo = json_texto(mais_novo);
  const std::string sala = linha("Sala"), quarto = linha("Quarto"), nova = linha("Nova");
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* caso;
    std::string guardado;
    std::vector<std::string> lista;  // the records listed after the start, oldest first
    std::string depois_da_partida;
    std::string depois_do_limite;  // after "Nova" is added
  } casos[] = {
      {"membro novo",
       sala + "\n" + novo + "\n" + quarto + "\n",
       {sala, quarto},
       sala + "\n" + novo + "\n" + quarto + "\n",
       novo + "\n" + quarto + "\n" + nova + "\n"},
      {"lixo no meio",
       sala + "\nlixo {\n" + quarto + "\n",
       {sala, quarto},
       sala + "\nlixo {\n" + quarto + "\n",
       "lixo {\n" + quarto + "\n" + nova + "\n"},
      {"só alheias",
       novo + "\n{\"quando\": 1}\n\n",
       {},
       novo + "\n{\"quando\": 1}\n\n",
       novo + "\n{\"quando\": 1}\n\n" + nova + "\n"},
      {"última cortada",
       sala + "\n" + quarto + "\n" + novo.substr(0, 25),
       {sala, quarto},
       sala + "\n" + quarto + "\n",
       sala + "\n" + quarto + "\n" + nova + "\n"},
      {"última alheia sem quebra",
       sala + "\n" + novo,
       {sala},
       sala + "\n" + novo + "\n",
       sala + "\n" + novo + "\n" + nova + "\n"},
      {"CR LF",
       sala + "\r\n" + novo + "\r\n" + quarto + "\r\n",
       {sala, quarto},
       sala + "\r\n" + novo + "\r\n" + quarto + "\r\n",
       novo + "\n" + quarto + "\n" + nova + "\n"},
      {"BOM",
       bom + sala + "\n" + novo + "\n" + quarto + "\n",
       {sala, quarto},
       bom + sala + "\n" + novo + "\n" + quarto + "\n",
       novo + "\n" + quarto + "\n" + nova + "\n"},
      {"além do limite",
       novo + "\n" + sala + "\nlixo\n" + quarto + "\n",
       {sala, quarto},
       sala + "\nlixo\n" + quarto + "\n",
       "lixo\n" + quarto + "\n" + nova + "\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    escreve(arquivo, c.guardado);
    {
      Historico h(arquivo, true, 3);
      EXPECT_EQ(h.retrato()->linhas, c.lista);
      EXPECT_EQ(conteudo(arquivo), c.depois_da_partida);
      EXPECT_TRUE(h.acrescenta(registro("Nova")));
      EXPECT_EQ(conteudo(arquivo), c.depois_do_limite);
    }
    // The next start reads the same, and the clearing takes every line.
    Historico h(arquivo, true, 3);
    EXPECT_EQ(h.retrato()->linhas.back(), nova);
    EXPECT_EQ(conteudo(arquivo), c.depois_do_limite);
    EXPECT_TRUE(h.apaga());
    EXPECT_EQ(conteudo(arquivo), "");
  }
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
