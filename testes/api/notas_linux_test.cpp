#include "servidor/api/notas.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "apoio/pasta_so_de_leitura.h"
#include "apoio/pasta_temporaria.h"
#include "apoio/rede_de_teste.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

TEST(Notas, ConferidasAntesDeGuardar) {
  const std::string em_2000(2000, 'a');
  std::string acentos;
  for (int i = 0; i < 2000; ++i) acentos += "é";
  const struct {
    std::string corpo;
    std::optional<std::string> erro;
  } casos[] = {
      {R"({"notas": "Roteador na sala.\nTrocar o cabo.\tOK"})", std::nullopt},
      {R"({"notas": ""})", std::nullopt},
      {Json{{"notas", em_2000}}.dump(), std::nullopt},
      {Json{{"notas", acentos}}.dump(), std::nullopt},
      {Json{{"notas", em_2000 + "b"}}.dump(),
       "notas grandes demais: o limite é de 2.000 caracteres"},
      {R"({"notas": "a\u0007b"})",
       "as notas não podem ter caracteres de controle, só quebras de linha e tabulações"},
      {R"({"notas": 5})", R"(as notas vêm como {"notas": "<texto>"})"},
      {R"({"notas": "a", "outra": 1})", R"(as notas vêm como {"notas": "<texto>"})"},
      {"notas", "corpo não é JSON"},
  };
  for (const auto& c : casos) {
    std::string texto;
    EXPECT_EQ(confere_notas(c.corpo, texto), c.erro) << c.corpo;
  }
}

TEST(Notas, FicamNoPendriveSoDoDono) {
  teste::PastaTemporaria pasta;
  const fs::path arquivo = pasta.caminho() / "dados" / "notas.json";
  {
    Notas n(arquivo, true);
    EXPECT_EQ(notas_atuais(n).json, R"({"notas": "", "gravado": true})");
    const RespostaJson r = guarda_notas(R"({"notas": "Sala: 3 tomadas"})", n);
    EXPECT_EQ(r.codigo, 200);
    EXPECT_EQ(r.json, R"({"notas": "Sala: 3 tomadas", "gravado": true})");
    EXPECT_EQ(guarda_notas("[]", n).codigo, 400);
  }
  struct stat st {};
  ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Notas depois(arquivo, true);
  EXPECT_EQ(depois.atual().texto, "Sala: 3 tomadas");

  // A file this version cannot read is left as it was.
  std::ofstream(arquivo) << "{\"notas\": [1]}";
  Notas estranha(arquivo, true);
  const Json recusa = Json::parse(guarda_notas(R"({"notas": "x"})", estranha).json);
  EXPECT_EQ(recusa["gravado"], false);
  EXPECT_EQ(recusa["aviso"],
            "as notas guardadas no pendrive não são deste formato: ficam lá como estão, e as "
            "novas valem só até desligar o servidor");
  std::ifstream f(arquivo);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), "{\"notas\": [1]}");
}

TEST(Notas, PendriveSoDeLeituraDizPorQue) {
  PRECISA_DE_NAMESPACES();
  teste::PastaTemporaria pasta;
  const fs::path arquivo = pasta.caminho() / "notas.json";
  Notas n(arquivo, true);
  teste::com_pasta_so_de_leitura(pasta.caminho(), [&] {
    const Json j = Json::parse(guarda_notas(R"({"notas": "x"})", n).json);
    EXPECT_EQ(j["gravado"], false);
    EXPECT_EQ(j["aviso"],
              "a pasta do servidor não aceita gravação (pendrive só de leitura ou protegido): as "
              "notas valem só até desligar o servidor");
  });
  EXPECT_EQ(n.atual().texto, "x");
}

}  // namespace
}  // namespace servidor
