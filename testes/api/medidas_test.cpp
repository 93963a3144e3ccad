#include "servidor/api/medidas.h"

#include <gtest/gtest.h>

#include "apoio/pasta_temporaria.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

const std::string CORRIDA =
    R"({"lugar": "Sala", "resumo": {"download": 9e7, "upload": 4e7}, "notas": {}, "duracao": 20})";

TEST(RotasDasMedidas, ORecusadoAntesDoCorpoFechaAConexao) {
  const struct {
    bool permitido;
    std::int64_t tamanho;
    int codigo;  // 0: read the body
    std::string erro;
  } casos[] = {
      {true, 120, 0, ""},
      {true, 0, 0, ""},
      {true, 16384, 0, ""},
      {false, 120, 403, "só se guarda uma medida pelo painel, na rede local"},
      {false, -1, 403, "só se guarda uma medida pelo painel, na rede local"},
      {true, 16385, 413, "medida grande demais: o limite é de 16 KiB"},
      {true, -1, 400, "corpo não é JSON"},
  };
  for (const auto& c : casos) {
    const CorpoDaMedida r = corpo_da_medida(c.permitido, c.tamanho, false);
    if (c.codigo == 0) {
      EXPECT_FALSE(r.recusa) << c.tamanho;
      EXPECT_EQ(r.bytes, static_cast<std::size_t>(c.tamanho));
      EXPECT_FALSE(r.fecha);
    } else {
      ASSERT_TRUE(r.recusa) << c.tamanho;
      EXPECT_EQ(r.recusa->codigo, c.codigo) << c.tamanho;
      EXPECT_EQ(Json::parse(r.recusa->json), Json({{"erro", c.erro}})) << c.tamanho;
      EXPECT_TRUE(r.recusa->fecha) << c.tamanho;
    }
  }
  // The body goes by its length; what a transfer coding would add is not read.
  EXPECT_TRUE(corpo_da_medida(true, 120, true).fecha);
}

class ComHistorico : public testing::Test {
 protected:
  teste::PastaTemporaria pasta;
  Historico historico{pasta.caminho() / "medidas.jsonl", true};
  Carimbo carimbo{"2026-12-18T20:00:00Z", "10.0.0.5", "Sala", "10.0.0.1", 1};
};

TEST_F(ComHistorico, GuardaListaDoMaisNovoEApaga) {
  const std::string versao = Json::parse(versao_das_medidas(historico).json)["versao"];
  const RespostaJson r = guarda_medida(CORRIDA, carimbo, historico);
  EXPECT_EQ(r.codigo, 200);
  EXPECT_FALSE(r.fecha);
  const Json j = Json::parse(r.json);
  EXPECT_EQ(j["gravado"], true);
  EXPECT_EQ(j["medida"]["quando"], "2026-12-18T20:00:00Z");
  EXPECT_EQ(j["medida"]["lugar"], "Sala");
  EXPECT_EQ(j["medida"]["cabo"], 1);
  EXPECT_NE(Json::parse(versao_das_medidas(historico).json)["versao"], versao);

  carimbo.quando = "2026-12-18T20:01:00Z";
  guarda_medida(CORRIDA, carimbo, historico);
  const Json lista = Json::parse(lista_de_medidas(*historico.retrato()).json);
  ASSERT_EQ(lista["medidas"].size(), 2u);
  EXPECT_EQ(lista["medidas"][0]["quando"], "2026-12-18T20:01:00Z");
  EXPECT_EQ(lista["medidas"][1], j["medida"]);
  EXPECT_EQ(lista["gravado"], true);

  for (const auto& [corpo, texto] : std::vector<std::pair<std::string, std::string>>{
           {"", "corpo não é JSON"},
           {"{\"lugar\": ", "corpo não é JSON"},
           {"{\"resumo\": {\"download\": 1e400}}", "corpo não é JSON"},
           {"[]", "a medida precisa ser um objeto JSON"},
           {R"({"resumo": {}, "notas": {}, "duracao": 1, "ip": "1.2.3.4"})",
            "membro desconhecido: \"ip\""}}) {
    const RespostaJson ruim = guarda_medida(corpo, carimbo, historico);
    EXPECT_EQ(ruim.codigo, 400) << corpo;
    EXPECT_FALSE(ruim.fecha) << corpo;
    EXPECT_EQ(Json::parse(ruim.json), Json({{"erro", texto}})) << corpo;
  }
  EXPECT_EQ(historico.retrato()->linhas.size(), 2u);

  const RespostaJson recusa = apaga_medidas(false, historico);
  EXPECT_EQ(recusa.codigo, 403);
  EXPECT_TRUE(recusa.fecha);
  EXPECT_EQ(Json::parse(recusa.json)["erro"],
            "só se apaga o histórico pelo próprio painel, na rede local");
  EXPECT_EQ(historico.retrato()->linhas.size(), 2u);
  const RespostaJson apagou = apaga_medidas(true, historico);
  EXPECT_EQ(apagou.codigo, 200);
  EXPECT_EQ(Json::parse(apagou.json), Json({{"gravado", true}}));
  EXPECT_EQ(lista_de_medidas(*historico.retrato()).json, R"({"medidas": [], "gravado": true})");
}

}  // namespace
}  // namespace servidor
