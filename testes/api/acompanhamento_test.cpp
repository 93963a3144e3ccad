#include "servidor/api/acompanhamento.h"

#include <gtest/gtest.h>

#include <string>

#include "servidor/config/json_texto.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;
using P = Json::json_pointer;

// A short watch as the panel sends it at its end.
Json acompanhamento() {
  return Json::parse(R"({
    "lugar": " Sala ", "duracao": 90.4, "parcial": false, "relay": true,
    "resumo": {"segundos": 90, "medidos": 90, "semMedir": 0, "quedas": 1, "maiorQueda": 5.1,
               "quandoMaiorQueda": 20.2, "latenciaAlta": 1, "latencia": 0.42, "latencia95": 180,
               "jitter": 3.1, "perda": 0.0123, "segundosComPerda": 12, "segundosDaPerda": 84,
               "atraso": 1.2, "variacao": 0.3, "download": 19000000, "upload": 18000000,
               "amostras": 1},
    "eventos": [{"tipo": "queda", "inicio": 20.2, "duracao": 5.1, "pico": null},
                {"tipo": "latencia", "inicio": 70, "duracao": 9, "pico": 250.5}],
    "passo": 1, "serie": [[0, 0.4, 20, 20], [1, null, 20, 0]], "vazao": [[10, 19000000, null]]
  })");
}

Json com(Json base, const std::string& onde, const Json& valor) {
  base[P(onde)] = valor;
  return base;
}

const Carimbo CARIMBO{"2026-12-19T05:40:00Z", "10.77.1.1", "Sala", "10.77.0.1", std::nullopt};

TEST(Acompanhamento, RegistroLidoDeVoltaIgual) {
  const AcompanhamentoChecado a = confere_acompanhamento(acompanhamento());
  ASSERT_TRUE(std::holds_alternative<Json>(a)) << std::get<std::string>(a);
  const Json r = registro_do_acompanhamento(std::get<Json>(a), CARIMBO);
  std::vector<std::string> chaves;
  for (const auto& [k, v] : r.items()) chaves.push_back(k);
  EXPECT_EQ(chaves, (std::vector<std::string>{"tipo", "quando", "lugar", "cliente", "servidor",
                                              "endereco", "cabo", "duracao", "parcial", "relay",
                                              "resumo", "eventos", "passo", "serie", "vazao"}));
  EXPECT_EQ(r["tipo"], "acompanhamento");
  EXPECT_EQ(r["lugar"], "Sala");
  EXPECT_TRUE(r["cabo"].is_null());
  // Through the history's own line reader, which takes both kinds.
  const std::optional<Json> lido = le_registro(json_texto(r));
  ASSERT_TRUE(lido);
  EXPECT_EQ(json_texto(*lido), json_texto(r));
  // An older reader's figures left out: null, never a 0 that looks measured.
  const Json sem_perda =
      std::get<Json>(confere_acompanhamento(com(acompanhamento(), "/resumo", Json{{"quedas", 0}})));
  EXPECT_TRUE(sem_perda["resumo"]["perda"].is_null());
  EXPECT_EQ(sem_perda["resumo"].size(), std::size(FIGURAS_DO_ACOMPANHAMENTO));
}

TEST(Acompanhamento, CadaMembroRuimTemSuaFrase) {
  const Json serie_longa = Json(std::vector<Json>(301, Json::array({0, 1, 2, 2})));
  const Json eventos_demais =
      Json(std::vector<Json>(201, Json{{"tipo", "perda"}, {"inicio", 1}, {"duracao", 1}}));
  // [body, the first problem's sentence]
  const std::pair<Json, std::string> casos[] = {
      {Json::array(), "o acompanhamento precisa ser um objeto JSON"},
      {com(acompanhamento(), "/extra", 1), "membro desconhecido: \"extra\""},
      {com(acompanhamento(), "/lugar", std::string(41, 'x')),
       "lugar precisa ser um texto de até 40 caracteres"},
      {com(acompanhamento(), "/duracao", -1),
       "duracao precisa ser um número de segundos, de 0 a uma semana"},
      {com(acompanhamento(), "/parcial", 1), "parcial precisa ser true ou false"},
      {com(acompanhamento(), "/resumo/perda", 1.5), "resumo.perda precisa ser uma fração de 0 a 1"},
      {com(acompanhamento(), "/resumo/quedas", "2"),
       "resumo.quedas precisa ser um número não negativo ou null"},
      {com(acompanhamento(), "/resumo/novo", 1), "membro desconhecido em resumo: \"novo\""},
      {com(acompanhamento(), "/eventos/0/tipo", "susto"),
       "eventos precisa ser uma lista de até 200 objetos com tipo (queda, perda, latencia ou "
       "pagina), inicio, duracao e pico"},
      {com(acompanhamento(), "/eventos", eventos_demais),
       "eventos precisa ser uma lista de até 200 objetos com tipo (queda, perda, latencia ou "
       "pagina), inicio, duracao e pico"},
      {com(acompanhamento(), "/passo", 0), "passo precisa ser um inteiro de 1 ou mais"},
      {com(acompanhamento(), "/serie", serie_longa),
       "serie precisa ser uma lista de até 300 pontos [t, latência ou null, pacotes enviados, "
       "recebidos]"},
      {com(acompanhamento(), "/serie/1/2", 2.5),
       "serie precisa ser uma lista de até 300 pontos [t, latência ou null, pacotes enviados, "
       "recebidos]"},
      {com(acompanhamento(), "/vazao/0", Json::array({1, 2})),
       "vazao precisa ser uma lista de até 100 amostras [t, download ou null, upload ou null]"},
  };
  for (const auto& [corpo, frase] : casos) {
    const AcompanhamentoChecado a = confere_acompanhamento(corpo);
    ASSERT_TRUE(std::holds_alternative<std::string>(a)) << json_texto(corpo);
    EXPECT_EQ(std::get<std::string>(a), frase);
  }
  Json sem_serie = acompanhamento();
  sem_serie.erase("serie");
  EXPECT_EQ(std::get<std::string>(confere_acompanhamento(sem_serie)),
            "falta serie no acompanhamento");
}

TEST(Acompanhamento, LinhaQueNaoEhUmInteiroFicaDeFora) {
  const Json r =
      registro_do_acompanhamento(std::get<Json>(confere_acompanhamento(acompanhamento())), CARIMBO);
  for (const auto& [onde, valor] : std::initializer_list<std::pair<std::string, Json>>{
           {"/tipo", "outro"}, {"/cliente", 7}, {"/serie/0", Json::array()}, {"/cabo", 2}})
    EXPECT_FALSE(le_registro(json_texto(com(r, onde, valor)))) << onde;
}

TEST(Acompanhamento, LimiteProprioDoCorpo) {
  EXPECT_FALSE(corpo_do_acompanhamento(true, MAX_CORPO_DO_ACOMPANHAMENTO, false).recusa);
  const CorpoDaMedida grande =
      corpo_do_acompanhamento(true, MAX_CORPO_DO_ACOMPANHAMENTO + 1, false);
  ASSERT_TRUE(grande.recusa);
  EXPECT_EQ(grande.recusa->codigo, 413);
  EXPECT_EQ(grande.recusa->json,
            R"({"erro": "acompanhamento grande demais: o limite é de 32 KiB"})");
  // A run keeps its own, smaller limit.
  EXPECT_TRUE(corpo_da_medida(true, MAX_CORPO_DA_MEDIDA + 1, false).recusa);
  const CorpoDaMedida fora = corpo_do_acompanhamento(false, 10, false);
  ASSERT_TRUE(fora.recusa);
  EXPECT_EQ(fora.recusa->codigo, 403);
}

}  // namespace
}  // namespace servidor
