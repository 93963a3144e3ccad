#include "servidor/api/estado.h"

#include <gtest/gtest.h>

#include "servidor/config/json_texto.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

TEST(TextoDoEstado, VinteMembrosEmOrdemComNulosOndeNadaSeSabe) {
  Estado e;
  e.versao = "1.3.0";
  e.anunciado = true;
  e.nome_anunciado = "Sala \"2\"";
  e.cabo = 1;
  RedeDoEstado r;
  r.enderecos = {{"10.0.0.5", 1, false},
                 {"172.17.0.1", std::nullopt, true},
                 {"192.168.0.9", std::nullopt, std::nullopt}};
  r.nome_da_bandeja = "Sala \"2\"";
  r.estado_da_bandeja = "No ar · 10.0.0.5";
  r.ip = "10.0.0.5";
  e.rede = std::make_shared<const RedeDoEstado>(r);
  e.eco = {"10.0.0.5", "127.0.0.1"};
  e.retransmissor = {"10.0.0.5"};
  e.alocacoes = 2;
  e.gravavel = false;
  e.config = {"Sala", 8787, 9000, 9001, 3478, 250};
  e.pid = 4242;
  e.trafego = R"("noAr": 7, "pedidos": 1, "desceu": 2, "subiu": 3, "serie": [], "clientes": [])";
  const std::string texto = texto_do_estado(e);
  EXPECT_EQ(Json::parse(texto), Json::parse(R"({
    "servico": "kestrom", "versao": "1.3.0", "anunciado": true, "nomeAnunciado": "Sala \"2\"",
    "enderecoAnunciado": null, "cabo": 1,
    "enderecos": [{"ip": "10.0.0.5", "cabo": 1, "virtual": false},
                  {"ip": "172.17.0.1", "cabo": null, "virtual": true},
                  {"ip": "192.168.0.9", "cabo": null, "virtual": null}],
    "eco": ["10.0.0.5", "127.0.0.1"],
    "retransmissor": {"enderecos": ["10.0.0.5"], "alocacoes": 2},
    "bandeja": {"nome": "Sala \"2\"", "estado": "No ar · 10.0.0.5"},
    "gravavel": false,
    "config": {"nome": "Sala", "portaHttp": 8787, "portaEco": 9000, "portaFonte": 9001,
               "turnPorta": 3478, "maxMb": 250},
    "ip": "10.0.0.5", "pid": 4242,
    "noAr": 7, "pedidos": 1, "desceu": 2, "subiu": 3, "serie": [], "clientes": []})"));
  // Written as every other answer is.
  EXPECT_EQ(texto, json_texto(Json::parse(texto)));
}

// The network members are read again when the adapter map, the
// announcement or the name changes, and when they are 5 s old; otherwise
// the reading is kept.
TEST(RedeEmCache, LeDeNovoQuandoAChaveMudaOuAos5Segundos) {
  double agora = 100;
  RedeEmCache cache([&] { return agora; });
  int leituras = 0;
  auto le = [&] {
    RedeDoEstado r;
    r.ip = std::to_string(++leituras);
    return r;
  };
  auto mapa = std::make_shared<const int>(1);
  ChaveDaRede chave{mapa, false, std::nullopt, "Sala"};
  auto ip = [&](const ChaveDaRede& c) { return cache.atual(c, le)->ip; };

  EXPECT_EQ(ip(chave), "1");
  agora += 4.9;
  EXPECT_EQ(ip(chave), "1");
  agora += 0.1;
  EXPECT_EQ(ip(chave), "2");

  const std::vector<std::pair<const char*, ChaveDaRede>> mudancas = {
      {"outro mapa", {std::make_shared<const int>(1), false, std::nullopt, "Sala"}},
      {"anunciado", {mapa, true, std::nullopt, "Sala"}},
      {"outro nome anunciado", {mapa, true, "Sala-2", "Sala"}},
      {"outro nome", {mapa, true, "Sala-2", "Cozinha"}},
  };
  for (const auto& [o_que, nova] : mudancas) {
    const std::string antes = ip(chave);
    EXPECT_NE(ip(nova), antes) << o_que;
    chave = nova;
    EXPECT_EQ(ip(chave), std::to_string(leituras)) << o_que << ": guardada";
  }
}

}  // namespace
}  // namespace servidor
