#include "servidor/api/estado.h"

#include <gtest/gtest.h>

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

TEST(DocumentoDoEstado, VinteMembrosEmOrdemComNulosOndeNadaSeSabe) {
  Estado e;
  e.versao = "1.3.0";
  e.anunciado = true;
  e.nome_anunciado = "Sala-2";
  e.cabo = 1;
  e.enderecos = {{"10.0.0.5", 1, false},
                 {"172.17.0.1", std::nullopt, true},
                 {"192.168.0.9", std::nullopt, std::nullopt}};
  e.eco = {"10.0.0.5", "127.0.0.1"};
  e.retransmissor = {"10.0.0.5"};
  e.alocacoes = 2;
  e.nome_da_bandeja = "Sala-2";
  e.estado_da_bandeja = "No ar · 10.0.0.5";
  e.gravavel = false;
  e.config = {"Sala", 8787, 9000, 9001, 3478, 250};
  e.ip = "10.0.0.5";
  e.pid = 4242;
  e.trafego = Json::parse(
      R"({"noAr": 7, "pedidos": 1, "desceu": 2, "subiu": 3, "serie": [], "clientes": []})");
  EXPECT_EQ(documento_do_estado(e), Json::parse(R"({
    "servico": "kestrom", "versao": "1.3.0", "anunciado": true, "nomeAnunciado": "Sala-2",
    "enderecoAnunciado": null, "cabo": 1,
    "enderecos": [{"ip": "10.0.0.5", "cabo": 1, "virtual": false},
                  {"ip": "172.17.0.1", "cabo": null, "virtual": true},
                  {"ip": "192.168.0.9", "cabo": null, "virtual": null}],
    "eco": ["10.0.0.5", "127.0.0.1"],
    "retransmissor": {"enderecos": ["10.0.0.5"], "alocacoes": 2},
    "bandeja": {"nome": "Sala-2", "estado": "No ar · 10.0.0.5"},
    "gravavel": false,
    "config": {"nome": "Sala", "portaHttp": 8787, "portaEco": 9000, "portaFonte": 9001,
               "turnPorta": 3478, "maxMb": 250},
    "ip": "10.0.0.5", "pid": 4242,
    "noAr": 7, "pedidos": 1, "desceu": 2, "subiu": 3, "serie": [], "clientes": []})"));
}

}  // namespace
}  // namespace servidor
