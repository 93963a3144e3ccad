/*
 * Puts small JSON files in a temporary folder and checks what carrega_config makes of them and
 * what grava_config leaves on disk. The load cases are table rows that go through one
 * parameterized body, which expects either an ErroDeConfig or the PADRAO record with the row's
 * changes laid over it. The save tests compare file bytes, permission bits, the absence of the
 * ".novo" temporary and the line printed when a save fails. One of them loads its own output back
 * and another saves what it has just loaded, so reading and writing have to agree.
 */
#include "servidor/config/arquivo_de_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "apoio/pasta_so_de_leitura.h"
#include "apoio/pasta_temporaria.h"
#include "apoio/rede_de_teste.h"
#include "servidor/config/pasta_de_dados.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

// The stream is a temporary whose destructor flushes and closes the file before the function
// returns, so a load on the next line sees the whole text. Binary mode keeps the bytes as given,
// which the BOM row needs.
void escreve(const fs::path& caminho, const std::string& texto) {
  std::ofstream(caminho, std::ios::binary) << texto;
}

// A file that cannot be opened gives an empty string instead of an exception, so a missing file
// shows up as a failed comparison in the caller.
std::string conteudo(const fs::path& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The mask drops the file type and keeps the nine permission bits: a regular file with st_mode
// 0100600 gives 0600. When stat fails the test is marked as failed and the zeroed struct gives 0.
unsigned modo(const fs::path& caminho) {
  struct stat st {};
  EXPECT_EQ(::stat(caminho.c_str(), &st), 0);
  return st.st_mode & 0777;
}

// For the two files, nullopt means that the file is not created, while "" creates an empty one;
// the rows "nada" and "vazio" depend on that difference. A non-empty erro selects the failing
// branch, where mudancas is never parsed, so those rows can leave it empty.
struct CasoDeCarga {
  const char* descricao;
  std::optional<std::string> config;  // servidor.json, when there is one
  std::optional<std::string> regras;  // the rules file, when there is one
  std::string mudancas;               // members that differ from PADRAO
  std::string erro;                   // part of the error expected, or empty
};

// Members are initialised in the order of declaration: pasta refers into temporaria, and both
// paths are built from pasta, so this order must stay. GoogleTest builds a new fixture for each
// row, so no row sees the files of another.
class Carga : public testing::TestWithParam<CasoDeCarga> {
 protected:
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  const fs::path config = pasta / "servidor.json";
  const fs::path regras = pasta / "regras_de_captura.json";
};

TEST_P(Carga, Resultado) {
  const CasoDeCarga& c = GetParam();
  if (c.config) escreve(config, *c.config);
  if (c.regras) escreve(regras, *c.regras);
  if (!c.erro.empty()) {
    // The message is examined, so the exception is caught by hand. FAIL returns from the test at
    // once when nothing is thrown, and an exception of another type escapes the catch and also
    // fails the test.
    try {
      carrega_config(config, regras);
      FAIL() << "a carga deveria falhar";
    } catch (const ErroDeConfig& e) {
      EXPECT_NE(std::string(e.what()).find(c.erro), std::string::npos) << e.what();
      // The message must name the path too, whichever of the two files was at fault.
      EXPECT_NE(std::string(e.what()).find(pasta.string()), std::string::npos) << e.what();
    }
    return;
  }
  // The whole record is compared, so a member that changes by accident is caught as well. For
  // {"portaHttp": 8080} only that value is replaced and the rest stays as in PADRAO. update keeps
  // the position of existing members, so a row may list them in another order although
  // ordered_json compares order too.
  Json esperado = para_json(PADRAO());
  esperado.update(Json::parse(c.mudancas));
  EXPECT_EQ(para_json(carrega_config(config, regras)), esperado);
  EXPECT_EQ(fs::exists(config), c.config.has_value());  // loading writes nothing
}

// Rows without a rules file: what servidor.json leaves out keeps its default, and members the
// record does not know are dropped. The lambda turns descricao into the test name, so it must be
// unique within its group and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Arquivo, Carga,
    testing::Values(CasoDeCarga{"nada", std::nullopt, std::nullopt, "{}", ""},
                    CasoDeCarga{"so_portaHttp", R"({"portaHttp": 8080})", std::nullopt,
                                R"({"portaHttp": 8080})", ""},
                    CasoDeCarga{"todos",
                                R"({"maxMb": 9, "nome": "Sala", "portaHttp": 1, "portaEco": 2,
                                 "portaFonte": 3, "turnPorta": 4})",
                                std::nullopt,
                                R"({"nome": "Sala", "portaHttp": 1, "portaEco": 2, "portaFonte": 3,
                        "turnPorta": 4, "maxMb": 9})",
                                ""},
                    // As stored: no bound check, no trimming.
                    CasoDeCarga{"sem_limites", R"({"portaHttp": 80, "maxMb": 5000, "nome": " "})",
                                std::nullopt, R"({"portaHttp": 80, "maxMb": 5000, "nome": " "})",
                                ""},
                    CasoDeCarga{"membros_a_mais",
                                R"({"turnSenha": "segredo", "outro": [1, {}], "portaEco": 9100})",
                                std::nullopt, R"({"portaEco": 9100})", ""},
                    CasoDeCarga{"objeto_vazio", "{}", std::nullopt, "{}", ""}),
    [](const testing::TestParamInfo<CasoDeCarga>& i) { return i.param.descricao; });

// From the rules file only an integer "portaEco" inside "carga" counts, and only while
// servidor.json is absent: in "servidor_json_manda" a bare "{}" is enough to bring back the
// default port. A value of the wrong type is ignored here, whereas in servidor.json it is an
// error; broken syntax is an error in both. 9100.0 is parsed as a floating-point number, so it
// does not count as an integer.
INSTANTIATE_TEST_SUITE_P(
    Regras, Carga,
    testing::Values(
        CasoDeCarga{"porta_inteira", std::nullopt, R"({"carga": {"portaEco": 9100}})",
                    R"({"portaEco": 9100})", ""},
        CasoDeCarga{"porta_em_texto", std::nullopt, R"({"carga": {"portaEco": "9100"}})", "{}", ""},
        CasoDeCarga{"porta_com_fracao", std::nullopt, R"({"carga": {"portaEco": 9100.0}})", "{}",
                    ""},
        CasoDeCarga{"so_portaEco", std::nullopt,
                    R"({"carga": {"portaEco": 9100, "portaHttp": 1, "nome": "x"}, "maxMb": 3})",
                    R"({"portaEco": 9100})", ""},
        CasoDeCarga{"fora_de_carga", std::nullopt, R"({"portaEco": 9100})", "{}", ""},
        CasoDeCarga{"carga_nao_objeto", std::nullopt, R"({"carga": [9100]})", "{}", ""},
        CasoDeCarga{"regras_nao_objeto", std::nullopt, "[1]", "{}", ""},
        CasoDeCarga{"servidor_json_manda", "{}", R"({"carga": {"portaEco": 9100}})", "{}", ""},
        CasoDeCarga{"regras_quebradas", std::nullopt, "{\"carga\":", "", "não é um JSON válido"},
        CasoDeCarga{"regras_com_numero_sem_tamanho", std::nullopt, "[1E999]", "",
                    "não é um JSON válido"}),
    [](const testing::TestParamInfo<CasoDeCarga>& i) { return i.param.descricao; });

// Failures go from syntax through the outer shape to the type of a single member. An empty file is
// an error, unlike a missing one. The JSON library skips a UTF-8 BOM by itself, so that refusal
// has to come from the loader. 99999999999 does not fit in 32 bits and is refused, although the
// load applies no configured limits.
INSTANTIATE_TEST_SUITE_P(
    Erros, Carga,
    testing::Values(
        CasoDeCarga{"bom", "\xEF\xBB\xBF{}", std::nullopt, "", "(BOM)"},
        CasoDeCarga{"vazio", "", std::nullopt, "", "não é um JSON válido (erro no byte 1)"},
        CasoDeCarga{"quebrado", "{\"portaHttp\": 80", std::nullopt, "", "não é um JSON válido"},
        CasoDeCarga{"lixo_depois", "{} x", std::nullopt, "", "não é um JSON válido"},
        // Found by the fuzzer: the library throws another kind of error for it.
        CasoDeCarga{"numero_sem_tamanho", R"({"maxMb": 1E999})", std::nullopt, "",
                    "não é um JSON válido (um número grande demais)"},
        CasoDeCarga{"lista", "[1, 2]", std::nullopt, "", "não contém um objeto JSON"},
        CasoDeCarga{"texto", "\"x\"", std::nullopt, "", "não contém um objeto JSON"},
        CasoDeCarga{"porta_em_texto", R"({"portaHttp": "8787"})", std::nullopt, "",
                    "\"portaHttp\" precisa ser um número inteiro"},
        CasoDeCarga{"porta_com_fracao", R"({"maxMb": 1.5})", std::nullopt, "",
                    "\"maxMb\" precisa ser um número inteiro"},
        CasoDeCarga{"porta_nula", R"({"turnPorta": null})", std::nullopt, "",
                    "\"turnPorta\" precisa ser um número inteiro"},
        CasoDeCarga{"porta_enorme", R"({"portaFonte": 99999999999})", std::nullopt, "",
                    "\"portaFonte\" é grande demais"},
        CasoDeCarga{"nome_numero", R"({"nome": 5})", std::nullopt, "",
                    "\"nome\" precisa ser um texto"}),
    [](const testing::TestParamInfo<CasoDeCarga>& i) { return i.param.descricao; });

TEST(CargaIlegivel, ErroComOTextoDoSistema) {
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  // A folder in place of the file makes reading fail with EISDIR even for root, who could still
  // read a file without permission bits.
  fs::create_directory(pasta / "servidor.json");
  try {
    carrega_config(pasta / "servidor.json", pasta / "regras.json");
    FAIL() << "a carga deveria falhar";
  } catch (const ErroDeConfig& e) {
    EXPECT_EQ(std::string(e.what()), "não consegui ler " + (pasta / "servidor.json").string() +
                                         ": " + std::strerror(EISDIR));
  }
}

// The name holds what the writer must treat differently: quotes, a backslash, a two-byte letter, a
// control character and a line break. The ports not given here keep the defaults of the struct,
// which appear in the text below.
const Configuracao GRAVADA{.nome = "Sala \"A\" \\ é\x01\n", .portaHttp = 8080, .maxMb = 1000};
const std::string TEXTO_GRAVADO =
    "{\n"
    "  \"nome\": \"Sala \\\"A\\\" \\\\ é\\u0001\\n\",\n"
    "  \"portaHttp\": 8080,\n"
    "  \"portaEco\": 9000,\n"
    "  \"portaFonte\": 9001,\n"
    "  \"turnPorta\": 3478,\n"
    "  \"maxMb\": 1000\n"
    "}\n";

TEST(Gravacao, ArquivoByteAByteSoDoDonoESemTemporario) {
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  // Neither "novas" nor "pastas" exists yet, so the save has to create both levels.
  const fs::path config = pasta / "novas" / "pastas" / "servidor.json";
  ASSERT_TRUE(grava_config(GRAVADA, config));
  EXPECT_EQ(conteudo(config), TEXTO_GRAVADO);
  EXPECT_EQ(modo(config), 0600u);
  EXPECT_FALSE(fs::exists(pasta / "novas" / "pastas" / "servidor.json.novo"));
  EXPECT_EQ(carrega_config(config, pasta / "regras.json"), GRAVADA);
}

// A temporary left by a failed save, with other permissions, is overwritten;
// a member the record does not hold vanishes.
TEST(Gravacao, SobreUmArquivoAntigoEUmTemporarioDeixado) {
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  const fs::path config = pasta / "servidor.json";
  escreve(config, R"({"portaHttp": 8080, "turnSenha": "velha"})");
  escreve(pasta / "servidor.json.novo", "meio arquivo");
  // The leftover starts as 0777; the 0600 expected below shows that its permissions do not pass to
  // the saved file.
  fs::permissions(pasta / "servidor.json.novo", fs::perms::all);
  ASSERT_TRUE(grava_config(carrega_config(config, pasta / "regras.json"), config));
  // The old file held no name, so the load filled it in from PADRAO and the expected text must do
  // the same.
  EXPECT_EQ(conteudo(config),
            texto_da_config(Configuracao{.nome = PADRAO().nome, .portaHttp = 8080}));
  EXPECT_EQ(modo(config), 0600u);
  EXPECT_FALSE(fs::exists(pasta / "servidor.json.novo"));
}

TEST(Gravacao, PastaQueNaoPodeExistir) {
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  // A regular file stands where a folder is needed, so the save fails with ENOTDIR for any user.
  escreve(pasta / "arquivo", "");
  testing::internal::CaptureStdout();
  const bool gravou = grava_config(GRAVADA, pasta / "arquivo" / "servidor.json");
  const std::string saida = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(gravou);
  EXPECT_EQ(saida, "a configuração não foi gravada em " + (pasta / "arquivo").string() + " (" +
                       std::strerror(ENOTDIR) + "): vale até desligar\n");
}

TEST(Gravacao, PastaSoDeLeituraDeixaOArquivoAntigo) {
  PRECISA_DE_NAMESPACES();
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  const fs::path config = pasta / "servidor.json";
  const std::string antigo = "{\"portaHttp\": 8080}\n";
  escreve(config, antigo);
  // An ASSERT inside the lambda leaves only the lambda, so the checks on the old file below still
  // run.
  teste::com_pasta_so_de_leitura(pasta, [&] {
    ASSERT_FALSE(gravavel(pasta));  // root too is refused here
    testing::internal::CaptureStdout();
    const bool gravou = grava_config(GRAVADA, config);
    const std::string saida = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(gravou);
    // EROFS comes from a read-only file system; missing permission bits would give EACCES.
    EXPECT_EQ(saida, "a configuração não foi gravada em " + pasta.string() + " (" +
                         std::strerror(EROFS) + "): vale até desligar\n");
  });
  EXPECT_EQ(conteudo(config), antigo);
  EXPECT_FALSE(fs::exists(pasta / "servidor.json.novo"));
}

// Every save shares the one temporary name; unserialised, one save would
// rename away the other's file and fail.
TEST(Gravacao, DuasThreadsAoMesmoTempo) {
  const teste::PastaTemporaria temporaria;
  const fs::path& pasta = temporaria.caminho();
  const fs::path config = pasta / "servidor.json";
  const Configuracao um{.nome = "um"}, dois{.nome = "dois", .portaHttp = 8000};
  std::atomic<int> falhas{0};
  auto grava_muitas = [&](const Configuracao& c) {
    // A failed save adds 1, since !false converts to 1. The lambda captures by reference, so both
    // threads add to the same counter, which must therefore be atomic.
    for (int i = 0; i < 200; ++i) falhas += !grava_config(c, config);
  };
  std::thread a(grava_muitas, std::cref(um)), b(grava_muitas, std::cref(dois));
  a.join();
  b.join();
  EXPECT_EQ(falhas, 0);
  const std::string final = conteudo(config);
  // Either thread may save last, so both texts are accepted, but a file mixed from the two matches
  // neither.
  EXPECT_TRUE(final == texto_da_config(um) || final == texto_da_config(dois)) << final;
  EXPECT_FALSE(fs::exists(pasta / "servidor.json.novo"));
}

}  // namespace
}  // namespace servidor
