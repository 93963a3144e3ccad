#include "servidor/api/mudanca.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

const Configuracao EM_VIGOR{"Sala", 8787, 9000, 9001, 3478, 250};

struct Caso {
  const char* o_que;
  std::string corpo;
  Guardada guardada = EM_VIGOR;
  std::set<int> ocupadas = {};
  bool grava = true;
  // The answer.
  int codigo;
  std::string resposta;
  bool reinicia = false;
};

Configuracao com_nome(std::string nome) {
  Configuracao c = EM_VIGOR;
  c.nome = std::move(nome);
  return c;
}

const std::string SALA =
    R"({"nome": "Sala", "portaHttp": 8787, "portaEco": 9000, "portaFonte": 9001, "turnPorta": 3478, "maxMb": 250})";

const Caso CASOS[] = {
    {"vazio conta como {}",
     "",
     EM_VIGOR,
     {},
     true,
     200,
     R"({"config": )" + SALA + R"(, "reinicia": false, "gravado": true})"},
    {"lista não muda nada",
     "[1, 2]",
     EM_VIGOR,
     {},
     true,
     200,
     R"({"config": )" + SALA + R"(, "reinicia": false, "gravado": true})"},
    {"número não muda nada",
     "7",
     EM_VIGOR,
     {},
     true,
     200,
     R"({"config": )" + SALA + R"(, "reinicia": false, "gravado": true})"},
    {"não é JSON", "{\"nome\":", EM_VIGOR, {}, true, 400, R"({"erro": "corpo não é JSON"})"},
    {"não é JSON, nem com o arquivo ilegível",
     "x",
     std::string("servidor.json ilegível"),
     {},
     true,
     400,
     R"({"erro": "corpo não é JSON"})"},
    {"arquivo ilegível",
     "{}",
     std::string("servidor.json ilegível"),
     {},
     true,
     500,
     R"({"erro": "servidor.json ilegível"})"},
    {"mescla sobre o guardado, não sobre o em vigor",
     R"({"maxMb": 5})",
     com_nome("Cozinha"),
     {},
     true,
     200,
     R"({"config": {"nome": "Cozinha", "portaHttp": 8787, "portaEco": 9000, "portaFonte": 9001, "turnPorta": 3478, "maxMb": 5}, "reinicia": true, "gravado": true})",
     true},
    {"só maxMb não reabre",
     R"({"maxMb": 1, "outra": true})",
     EM_VIGOR,
     {},
     true,
     200,
     R"({"config": {"nome": "Sala", "portaHttp": 8787, "portaEco": 9000, "portaFonte": 9001, "turnPorta": 3478, "maxMb": 1}, "reinicia": false, "gravado": true})"},
    {"nome aparado reabre",
     R"({"nome": "  Casa  "})",
     EM_VIGOR,
     {},
     true,
     200,
     R"({"config": {"nome": "Casa", "portaHttp": 8787, "portaEco": 9000, "portaFonte": 9001, "turnPorta": 3478, "maxMb": 250}, "reinicia": true, "gravado": true})",
     true},
    {"porta fora da faixa",
     R"({"portaHttp": 80})",
     EM_VIGOR,
     {},
     true,
     400,
     R"({"erro": "portaHttp precisa ser um inteiro de 1024 a 65535"})"},
    {"HTTP e fonte juntas",
     R"({"portaFonte": 8787})",
     EM_VIGOR,
     {},
     true,
     400,
     R"({"erro": "HTTP e fonte TCP não podem usar a mesma porta"})"},
    {"portas em uso, na ordem da sonda; a do eco em vigor não se sonda",
     R"({"turnPorta": 4000, "portaEco": 9000, "portaHttp": 8888})",
     EM_VIGOR,
     {4000, 8888, 9000},
     true,
     400,
     R"({"erro": "porta em uso por outro programa: portaHttp 8888, turnPorta 4000"})"},
    {"porta nova livre",
     R"({"portaEco": 9100})",
     EM_VIGOR,
     {4000},
     true,
     200,
     R"({"config": {"nome": "Sala", "portaHttp": 8787, "portaEco": 9100, "portaFonte": 9001, "turnPorta": 3478, "maxMb": 250}, "reinicia": true, "gravado": true})",
     true},
    {"gravação que falha vale em memória",
     R"({"maxMb": 2})",
     EM_VIGOR,
     {},
     false,
     200,
     R"({"config": {"nome": "Sala", "portaHttp": 8787, "portaEco": 9000, "portaFonte": 9001, "turnPorta": 3478, "maxMb": 2}, "reinicia": false, "gravado": false})"},
};

TEST(MudancaDaConfig, CadaCorpoTemSuaResposta) {
  for (const Caso& c : CASOS) {
    std::vector<std::pair<int, bool>> sondadas;
    std::vector<Configuracao> gravadas;
    const Mudanca m = muda_config(
        c.corpo, c.guardada, EM_VIGOR,
        [&](int porta, bool udp) {
          sondadas.emplace_back(porta, udp);
          return !c.ocupadas.contains(porta);
        },
        [&](const Configuracao& nova) {
          gravadas.push_back(nova);
          return c.grava;
        });
    EXPECT_EQ(m.codigo, c.codigo) << c.o_que;
    EXPECT_EQ(m.resposta, Json::parse(c.resposta)) << c.o_que << ": " << m.resposta.dump();
    EXPECT_EQ(m.reinicia, c.reinicia) << c.o_que;
    // Only an accepted change is saved and put in force, whether saved or not.
    if (c.codigo == 200) {
      ASSERT_TRUE(m.nova) << c.o_que;
      EXPECT_EQ(para_json(*m.nova), m.resposta["config"]) << c.o_que;
      EXPECT_EQ(gravadas, std::vector<Configuracao>{*m.nova}) << c.o_que;
    } else {
      EXPECT_FALSE(m.nova) << c.o_que;
      EXPECT_TRUE(gravadas.empty()) << c.o_que;
    }
    for (const auto& [porta, udp] : sondadas) {
      EXPECT_NE(porta, EM_VIGOR.portaEco) << c.o_que << ": a porta em vigor foi sondada";
      EXPECT_EQ(udp, porta == 4000 || porta == 9100) << c.o_que << ": " << porta;
    }
  }
}

}  // namespace
}  // namespace servidor
