#include "servidor/api/medicao.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

#include "servidor/config/json_texto.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

// A run as the panel sends it, in the panel's own member order.
Json corrida() {
  return Json::parse(R"({
    "lugar": "  Sala  ",
    "resumo": {"download": 95500000.5, "upload": 40100000, "latency": 3.2, "jitter": 0.4,
               "downLoadedLatency": 12.5, "downLoadedJitter": 2.1, "upLoadedLatency": 20,
               "upLoadedJitter": 3, "packetLoss": 0},
    "notas": {"rtc": {"points": 40, "classificationName": "great"},
              "streaming": {"points": 0, "classificationName": "bad"},
              "gaming": {"points": 35, "classificationName": "good"}},
    "duracao": 23.5
  })");
}

Json com(Json base, const Json::json_pointer& onde, const Json& valor) {
  base[onde] = valor;
  return base;
}

Json sem(Json base, const Json::json_pointer& onde) {
  base[onde.parent_pointer()].erase(onde.back());
  return base;
}

TEST(Medicao, CorridaBoaNaOrdemDoRegistro) {
  const MedidaChecada c = confere_medida(corrida());
  ASSERT_TRUE(std::holds_alternative<Json>(c)) << std::get<std::string>(c);
  const Json& m = std::get<Json>(c);
  EXPECT_EQ(json_texto(m),
            R"({"lugar": "Sala", "duracao": 23.5, "resumo": {"download": 95500000.5, )"
            R"("upload": 40100000.0, "latency": 3.2, "jitter": 0.4, "downLoadedLatency": 12.5, )"
            R"("downLoadedJitter": 2.1, "upLoadedLatency": 20.0, "upLoadedJitter": 3.0, )"
            R"("packetLoss": 0.0}, "notas": {"rtc": {"points": 40, "classificationName": )"
            R"("great"}, "streaming": {"points": 0, "classificationName": "bad"}, "gaming": )"
            R"({"points": 35, "classificationName": "good"}}})");

  // Another member order, a place left out, measures and uses not taken.
  Json outra = Json::parse(R"({"duracao": 0, "notas": {"gaming": {"classificationName": "poor",
      "points": 3}}, "resumo": {"upload": 1, "download": -0.0, "jitter": null}})");
  const Json m2 = std::get<Json>(confere_medida(outra));
  EXPECT_EQ(json_texto(m2),
            R"({"lugar": "", "duracao": 0.0, "resumo": {"download": 0.0, "upload": 1.0, )"
            R"("latency": null, "jitter": null, "downLoadedLatency": null, "downLoadedJitter": )"
            R"(null, "upLoadedLatency": null, "upLoadedJitter": null, "packetLoss": null}, )"
            R"("notas": {"gaming": {"points": 3, "classificationName": "poor"}}})");
}

const std::string CONTROLE_NO_LUGAR =
    "lugar não pode ter quebra de linha, tabulação nem outro caractere de controle";

TEST(Medicao, CadaMembroRuimTemSuaFrase) {
  using P = Json::json_pointer;
  const std::string notas_rtc =
      "notas.rtc precisa ter points (inteiro não negativo) e classificationName (bad, poor, "
      "average, good ou great)";
  const struct {
    Json corpo;
    std::string erro;
  } casos[] = {
      {Json::array(), "a medida precisa ser um objeto JSON"},
      {"texto", "a medida precisa ser um objeto JSON"},
      {Json::object(), "falta resumo na medida"},
      {sem(corrida(), P("/notas")), "falta notas na medida"},
      {sem(corrida(), P("/duracao")), "falta duracao na medida"},
      {com(corrida(), P("/aparelho"), "x"), "membro desconhecido: \"aparelho\""},
      {com(corrida(), P("/" + std::string(60, 'k')), 1),
       "membro desconhecido: \"" + std::string(40, 'k') + "\""},
      {com(corrida(), P("/lugar"), 7), "lugar precisa ser um texto de até 40 caracteres"},
      {com(corrida(), P("/lugar"), nullptr), "lugar precisa ser um texto de até 40 caracteres"},
      {com(corrida(), P("/lugar"), std::string(41, 'a')),
       "lugar precisa ser um texto de até 40 caracteres"},
      {com(corrida(), P("/lugar"), "Térreo\nfundos"), CONTROLE_NO_LUGAR},
      {com(corrida(), P("/lugar"), "Sala\t2"), CONTROLE_NO_LUGAR},
      {com(corrida(), P("/lugar"), std::string("a\0b", 3)), CONTROLE_NO_LUGAR},
      {com(corrida(), P("/lugar"), "a\x7f"), CONTROLE_NO_LUGAR},
      {com(corrida(), P("/lugar"), "a\u0085b"), CONTROLE_NO_LUGAR},
      {com(corrida(), P("/resumo"), Json::array()),
       "resumo precisa ser um objeto com as medidas do motor"},
      {com(corrida(), P("/resumo/download"), -1),
       "resumo.download precisa ser um número finito e não negativo"},
      {com(corrida(), P("/resumo/upload"), "40100000"),
       "resumo.upload precisa ser um número finito e não negativo"},
      {com(corrida(), P("/resumo/latency"), true),
       "resumo.latency precisa ser um número finito e não negativo"},
      {com(corrida(), P("/resumo/packetLoss"), 1.5),
       "resumo.packetLoss precisa ser uma fração de 0 a 1"},
      {com(corrida(), P("/resumo/bandwidth"), 1), "membro desconhecido em resumo: \"bandwidth\""},
      {com(corrida(), P("/notas"), 5), "notas precisa ser um objeto com as notas do motor"},
      {com(corrida(), P("/notas/voz"), Json::object()), "membro desconhecido em notas: \"voz\""},
      {com(corrida(), P("/notas/rtc"), "great"), notas_rtc},
      {com(corrida(), P("/notas/rtc/points"), -1), notas_rtc},
      {com(corrida(), P("/notas/rtc/points"), 1.5), notas_rtc},
      {com(corrida(), P("/notas/rtc/points"), "40"), notas_rtc},
      {sem(corrida(), P("/notas/rtc/points")), notas_rtc},
      {com(corrida(), P("/notas/rtc/classificationName"), "excelente"), notas_rtc},
      {com(corrida(), P("/notas/rtc/classificationIdx"), 4),
       "membro desconhecido em notas.rtc: \"classificationIdx\""},
      {com(corrida(), P("/duracao"), -0.5),
       "duracao precisa ser um número de segundos, finito e não negativo"},
      {com(corrida(), P("/duracao"), "23"),
       "duracao precisa ser um número de segundos, finito e não negativo"},
  };
  for (const auto& c : casos) {
    const MedidaChecada r = confere_medida(c.corpo);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.corpo.dump();
    EXPECT_EQ(std::get<std::string>(r), c.erro) << c.corpo.dump();
  }
}

// The one check of a place, whether it came in a run or in an address.
TEST(Medicao, LugarDigitadoOuDoEndereco) {
  const struct {
    std::string lugar;
    std::optional<std::string> aparado;  // none: refused
  } casos[] = {
      {"  Quarto 2 ", "Quarto 2"},
      {"", ""},
      {"Escritório · 1º andar", "Escritório · 1º andar"},
      {"\tSala\n", "Sala"},  // white space at the ends goes before the check
      {"Térreo\nfundos", std::nullopt},
      {std::string(41, 'x'), std::nullopt},
      {"a\xC3", std::nullopt},  // not UTF-8: an address can carry any byte
      {"\xFF", std::nullopt},
  };
  for (const auto& c : casos) {
    std::string aparado;
    const std::optional<std::string> erro = confere_lugar(c.lugar, aparado);
    EXPECT_EQ(erro.has_value(), !c.aparado.has_value()) << c.lugar;
    if (c.aparado) {
      EXPECT_EQ(aparado, *c.aparado) << c.lugar;
    }
  }
}

TEST(Medicao, LugarContadoEmCaracteres) {
  // 40 accented letters are 80 bytes and still 40 characters.
  std::string lugar;
  for (int i = 0; i < 40; ++i) lugar += "é";
  EXPECT_TRUE(std::holds_alternative<Json>(
      confere_medida(com(corrida(), Json::json_pointer("/lugar"), lugar))));
  EXPECT_TRUE(std::holds_alternative<std::string>(
      confere_medida(com(corrida(), Json::json_pointer("/lugar"), lugar + "é"))));
}

Json registro() {
  return registro_da_medida(std::get<Json>(confere_medida(corrida())),
                            {"2026-12-18T20:34:49Z", "10.0.0.5", "Sala", "10.0.0.1", 1});
}

TEST(Medicao, RegistroLidoDeVolta) {
  const Json r = registro();
  const std::string inicio =
      R"({"quando": "2026-12-18T20:34:49Z", "lugar": "Sala", "cliente": "10.0.0.5", )"
      R"("servidor": "Sala", "endereco": "10.0.0.1", "cabo": 1, "duracao": 23.5, "resumo": )"
      R"({"download": )";
  EXPECT_EQ(json_texto(r).substr(0, inicio.size()), inicio);
  EXPECT_EQ(le_registro(json_texto(r)), r);
  const Json sem_rede = registro_da_medida(std::get<Json>(confere_medida(corrida())),
                                           {"2026-12-18T20:34:49Z", "127.0.0.1", "Sala", {}, {}});
  EXPECT_EQ(le_registro(json_texto(sem_rede)), sem_rede);
  // Another device measured during the run: the mark closes the record.
  const Json junto =
      registro_da_medida(std::get<Json>(confere_medida(corrida())),
                         {"2026-12-18T20:34:49Z", "10.0.0.5", "Sala", "10.0.0.1", 1, true});
  EXPECT_EQ(junto.back(), true);
  EXPECT_EQ(std::prev(junto.end()).key(), "aoMesmoTempo");
  EXPECT_EQ(le_registro(json_texto(junto)), junto);
}

TEST(Medicao, LinhaCortadaOuMexidaNaoEhRegistro) {
  const std::string linha = json_texto(registro());
  for (std::size_t n = 0; n < linha.size(); ++n)
    EXPECT_EQ(le_registro(linha.substr(0, n)), std::nullopt) << n;
  using P = Json::json_pointer;
  for (const Json& mexido :
       {com(registro(), P("/extra"), 1), com(registro(), P("/cabo"), 2),
        com(registro(), P("/cabo"), true), com(registro(), P("/quando"), 5),
        com(registro(), P("/endereco"), 5), sem(registro(), P("/cliente")),
        sem(registro(), P("/endereco")), com(registro(), P("/resumo/upload"), -3),
        com(registro(), P("/aoMesmoTempo"), false), com(registro(), P("/aoMesmoTempo"), 1)})
    EXPECT_EQ(le_registro(json_texto(mexido)), std::nullopt) << mexido.dump();
}

TEST(Medicao, QuandoEmUtc) {
  using namespace std::chrono;
  EXPECT_EQ(quando_utc(system_clock::time_point{}), "1970-01-01T00:00:00Z");
  const auto t =
      sys_days{year{2026} / 12 / 18} + hours{20} + minutes{34} + seconds{49} + milliseconds{999};
  EXPECT_EQ(quando_utc(t), "2026-12-18T20:34:49Z");
}

}  // namespace
}  // namespace servidor
