#include "servidor/rede/mdns.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "apoio/anuncio_de_teste.h"
#include "plataforma/multicast.h"

namespace rede {
namespace {

using teste::Anuncio;
using teste::DentroDe;
using teste::IP_CELULAR;
using teste::IP_SERVIDOR;
using teste::linhas_do_par;
using teste::RedeDoServidor;

Servico sala(const std::string& host, const std::string& endereco) {
  return {"Sala", "_kestrom._tcp.local.", host, endereco, 8787, {"v=1"}};
}

// Two servers of the same name starting together: their probes cross, one
// defers to the other and then meets it as the owner.
TEST_F(Anuncio, DoisServidoresDoMesmoNomeAoMesmoTempo) {
  const std::string outro = rede->hospedeiro("srv2", {"10.77.0.4/24"});
  RedeDoServidor rede_um, rede_dois({"10.77.0.4"});
  std::optional<Respondedor> um, dois;
  {
    DentroDe d(servidor);
    um.emplace(rede_um.fontes().interfaces);
  }
  {
    DentroDe d(outro);
    dois.emplace(rede_dois.fontes().interfaces);
  }
  auto a = std::async(std::launch::async,
                      [&] { return um->registra(sala("kestrom-A.local.", IP_SERVIDOR)); });
  auto b = std::async(std::launch::async,
                      [&] { return dois->registra(sala("kestrom-B.local.", "10.77.0.4")); });
  EXPECT_EQ((std::set<std::string>{a.get().servico.instancia, b.get().servico.instancia}),
            (std::set<std::string>{"Sala", "Sala-2"}));
}

class Consultas : public Anuncio {
 protected:
  void SetUp() override {
    Anuncio::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    DentroDe d(servidor);
    respondedor.emplace(rede_do_servidor.fontes().interfaces);
    ASSERT_EQ(respondedor->registra(sala("kestrom-PC.local.", IP_SERVIDOR)).desfecho,
              Desfecho::REGISTRADO);
  }

  // The peer's reader puts additional records among the answers too.
  static nlohmann::json registros_a(const nlohmann::json& resposta) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& r : resposta["respostas"])
      if (r["tipo"] == dns::TIPO_A) a.push_back(r);
    return a;
  }

  nlohmann::json pergunta(const std::string& modo) {
    auto p = par({modo, "--interface", IP_CELULAR, "--nome", "kestrom-PC.local."});
    EXPECT_TRUE(p->espera_fim(10)) << p->saida();
    const auto linhas = linhas_do_par(*p);
    return linhas.empty() ? nlohmann::json() : linhas.back();
  }

  RedeDoServidor rede_do_servidor;
  std::optional<Respondedor> respondedor;
};

TEST_F(Consultas, PerguntaLegadaTemRespostaSoParaElaComIdPerguntaETtlCurto) {
  const auto r = pergunta("legada");
  ASSERT_EQ(r.value("evento", ""), "resposta") << r;
  EXPECT_EQ(r["destino"], IP_CELULAR);
  EXPECT_EQ(r["de"], nlohmann::json::array({IP_SERVIDOR, PORTA_MDNS}));
  EXPECT_EQ(r["id"], 0x1234);
  EXPECT_EQ(r["perguntas"], nlohmann::json::parse(R"([["kestrom-PC.local.", 1]])"));
  const auto a = registros_a(r);
  ASSERT_EQ(a.size(), 1u) << r;
  EXPECT_EQ(a[0]["endereco"], IP_SERVIDOR);
  for (const auto& x : r["respostas"]) {
    EXPECT_LE(x["ttl"].get<int>(), 10) << x;
    EXPECT_EQ(x["unico"], false) << x;
  }
}

TEST_F(Consultas, PerguntaQueQuerUnicastRecebeUnicast) {
  const auto r = pergunta("qu");
  ASSERT_EQ(r.value("evento", ""), "resposta") << r;
  EXPECT_EQ(r["destino"], IP_CELULAR);  // not the group
  EXPECT_EQ(r["id"], 0);
  EXPECT_TRUE(r["perguntas"].empty());
  const auto a = registros_a(r);
  ASSERT_EQ(a.size(), 1u) << r;
  EXPECT_EQ(a[0]["endereco"], IP_SERVIDOR);
  EXPECT_EQ(a[0]["ttl"], 120);
  EXPECT_EQ(a[0]["unico"], true);
}

// Malformed packets from the network are dropped and the responder answers on.
TEST_F(Consultas, PacotesMalformadosNaoDerrubamORespondedor) {
  const std::vector<std::vector<int>> lixo = {
      {},
      {0, 0, 0},
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 12, 0, 1, 0, 1},  // a name pointing at itself
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF},            // pointer past the end
      {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 9, 'k', 'e'},           // label cut short
      {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0,    0,    0,
       0, 0, 1,    0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 1},                 // data past the end
      {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // counts with nothing behind
  };
  {
    DentroDe d(celular);
    auto s = plataforma::Soquete::udp();
    plataforma::multicast_pela_interface(s, IP_CELULAR);
    for (const auto& l : lixo) {
      std::vector<std::byte> b;
      for (int x : l) b.push_back(static_cast<std::byte>(x));
      s.envia_para(b, {GRUPO_MDNS, PORTA_MDNS});
      s.envia_para(b, {IP_SERVIDOR, PORTA_MDNS});
    }
  }
  EXPECT_EQ(pergunta("legada").value("evento", ""), "resposta");
}

// A query sent to the server's own address from a source on none of its
// networks is dropped (a routed host, here 10.99.0.20): the answer would be
// a reflection many times its size, and a leak off the link.
TEST_F(Consultas, PerguntaDiretaDeForaDaRedeNaoTemResposta) {
  rede->em(celular, "ip addr add 10.99.0.20/24 dev eth0");
  rede->em(servidor, "ip route add 10.99.0.0/24 dev eth0");
  auto p = par({"direta", "--interface", IP_CELULAR, "--de-fora", "10.99.0.20", "--para",
                IP_SERVIDOR, "--nome", "kestrom-PC.local."});
  ASSERT_TRUE(p->espera_fim(10)) << p->saida();
  const auto linhas = linhas_do_par(*p);
  ASSERT_FALSE(linhas.empty()) << p->saida();
  ASSERT_EQ(linhas.back().value("evento", ""), "direta") << p->saida();
  EXPECT_GT(linhas.back()["dentro"].get<int>(), 0);
  EXPECT_EQ(linhas.back()["fora"], 0);
}

}  // namespace
}  // namespace rede
