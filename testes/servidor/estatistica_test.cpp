#include "servidor/estatistica.h"

#include <gtest/gtest.h>

#include <thread>

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

// The statistics on a clock the test sets.
class Contagem : public testing::Test {
 protected:
  double agora = 1000.0;
  Estatistica est{[this] { return agora; }};

  void soma_em(double t, const std::string& ip, std::uint64_t desce = 0, std::uint64_t sobe = 0) {
    agora = t;
    est.soma(ip, desce, sobe);
  }
  Json retrato_em(double t) {
    agora = t;
    return est.retrato();
  }
  static Json par(std::uint64_t desce, std::uint64_t sobe) { return Json::array({desce, sobe}); }
  static std::vector<std::string> ips(const Json& r) {
    std::vector<std::string> v;
    for (const Json& c : r["clientes"]) v.push_back(c["ip"]);
    return v;
  }
};

TEST_F(Contagem, AntesDeQualquerTrafego) {
  const Json r = retrato_em(1000.0);
  Json serie = Json::array();
  for (int i = 0; i < 60; ++i) serie.push_back(par(0, 0));
  EXPECT_EQ(r, (Json{{"noAr", 0},
                     {"pedidos", 0},
                     {"desceu", 0},
                     {"subiu", 0},
                     {"serie", serie},
                     {"clientes", Json::array()}}));
}

TEST_F(Contagem, SondaDeZeroBytesContaOPedidoEORenovaOVisto) {
  soma_em(1001.0, "10.0.0.5", 500);
  soma_em(1010.0, "10.0.0.5");
  const Json r = retrato_em(1010.0);
  EXPECT_EQ(r["pedidos"], 2);
  EXPECT_EQ(r["desceu"], 500);
  EXPECT_EQ(r["serie"][59], par(0, 0));
  EXPECT_EQ(r["clientes"],
            Json::array({Json{
                {"ip", "10.0.0.5"}, {"pedidos", 2}, {"desceu", 500}, {"subiu", 0}, {"visto", 0}}}));
}

// A run of 20 s posted at 1100: only another client's request that ended in
// [1080, 1100] shared the link with it.
TEST_F(Contagem, OutroAparelhoMediuDuranteACorrida) {
  soma_em(1079.0, "10.0.0.6", 100);  // before the run
  for (double t : {1081.0, 1090.0, 1099.5}) soma_em(t, "10.0.0.5", 100);
  agora = 1100.0;
  EXPECT_FALSE(est.outro_mediu("10.0.0.5", 20));
  EXPECT_TRUE(est.outro_mediu("10.0.0.5", 21.5));
  soma_em(1085.0, "10.0.0.7", 0, 300);
  agora = 1100.0;
  EXPECT_TRUE(est.outro_mediu("10.0.0.5", 20));
  EXPECT_TRUE(est.outro_mediu("10.0.0.7", 20));  // the first run's device, seen from the other
  EXPECT_FALSE(est.outro_mediu("10.0.0.5", 0));
}

TEST_F(Contagem, ChegadasDeQualquerPedido) {
  agora = 1130.0;
  EXPECT_EQ(est.no_ar(), 130.0);
  EXPECT_TRUE(est.chegadas().empty());
  est.chegou("127.0.0.1");
  est.chegou("127.0.0.1");
  soma_em(1131.0, "10.0.0.5");
  soma_em(1132.0, "127.0.0.1");
  EXPECT_EQ(est.chegadas(), (std::vector<std::string>{"127.0.0.1", "10.0.0.5"}));
  for (int i = 0; i < 100; ++i) est.chegou("10.1.0." + std::to_string(i));
  EXPECT_EQ(est.chegadas().size(), Estatistica::MAX_CHEGADAS);
}

TEST_F(Contagem, MesmoSegundoSomaNumaEntrada) {
  soma_em(1000.1, "10.0.0.5", 100);
  soma_em(1000.9, "10.0.0.6", 50, 7);
  EXPECT_EQ(retrato_em(1000.95)["serie"][59], par(150, 7));
  const Json r = retrato_em(1001.2);
  EXPECT_EQ(r["serie"][58], par(150, 7));
  EXPECT_EQ(r["serie"][59], par(0, 0));
  EXPECT_EQ(r["desceu"], 150);
  EXPECT_EQ(r["subiu"], 7);
}

TEST_F(Contagem, TrafegoDeMaisDe60SegundosSaiDaSerieMasFicaNosTotais) {
  soma_em(1000.5, "10.0.0.5", 100, 3);
  EXPECT_EQ(retrato_em(1059.9)["serie"][0], par(100, 3));
  const Json r = retrato_em(1060.0);
  for (const Json& p : r["serie"]) EXPECT_EQ(p, par(0, 0));
  EXPECT_EQ(r["desceu"], 100);
  EXPECT_EQ(r["subiu"], 3);
  EXPECT_EQ(r["clientes"][0]["desceu"], 100);
  EXPECT_EQ(r["clientes"][0]["visto"], 60);
}

// Halves go to the even neighbour.
TEST_F(Contagem, ArredondamentoDoVistoEDoNoAr) {
  soma_em(997.5, "10.0.0.1");
  soma_em(998.5, "10.0.0.2");
  soma_em(999.6, "10.0.0.3");
  Json r = retrato_em(1000.0);
  EXPECT_EQ(ips(r), (std::vector<std::string>{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));
  EXPECT_EQ(r["clientes"][0]["visto"], 0);  // 0.4 s
  EXPECT_EQ(r["clientes"][1]["visto"], 2);  // 1.5 s
  EXPECT_EQ(r["clientes"][2]["visto"], 2);  // 2.5 s
  EXPECT_EQ(retrato_em(1002.5)["noAr"], 2);
  EXPECT_EQ(retrato_em(1003.5)["noAr"], 4);
}

TEST_F(Contagem, NoveClientesMostramOsOitoMaisRecentes) {
  for (int i = 1; i <= 9; ++i) soma_em(1000.0 + i, "10.0.0." + std::to_string(i));
  soma_em(1010.0, "10.0.0.4");  // seen again: first now
  const Json r = retrato_em(1010.0);
  EXPECT_EQ(ips(r), (std::vector<std::string>{"10.0.0.4", "10.0.0.9", "10.0.0.8", "10.0.0.7",
                                              "10.0.0.6", "10.0.0.5", "10.0.0.3", "10.0.0.2"}));
  EXPECT_EQ(r["pedidos"], 10);
}

TEST_F(Contagem, EmpateFicaNaOrdemEmQueForamContados) {
  soma_em(1000.0, "10.0.0.9");
  soma_em(1000.0, "10.0.0.1");
  soma_em(1000.0, "10.0.0.5");
  EXPECT_EQ(ips(retrato_em(1000.0)),
            (std::vector<std::string>{"10.0.0.9", "10.0.0.1", "10.0.0.5"}));
}

// The window keeps 120 seconds with traffic. A clock set back makes a second
// appear twice; the entry appended later counts.
TEST_F(Contagem, JanelaLimitadaERelogioQueVolta) {
  for (int s = 0; s <= 120; ++s) soma_em(2000.5 + s, "10.0.0.1", 1);
  Json r = retrato_em(2059.5);
  EXPECT_EQ(r["serie"][0], par(0, 0));  // second 2000 was the oldest of 121
  EXPECT_EQ(r["serie"][1], par(1, 0));

  soma_em(3000.5, "10.0.0.1", 10);
  soma_em(3001.5, "10.0.0.1", 20);
  soma_em(3000.7, "10.0.0.1", 5);
  r = retrato_em(3001.9);
  EXPECT_EQ(r["serie"][58], par(5, 0));
  EXPECT_EQ(r["serie"][59], par(20, 0));
}

TEST(Estatistica, SomasDeVariasThreads) {
  Estatistica est;
  auto conta = [&](const std::string& ip) {
    for (int i = 0; i < 2000; ++i) est.soma(ip, 3, 1);
  };
  std::thread a(conta, "10.0.0.1"), b(conta, "10.0.0.2"), c(conta, "10.0.0.1");
  a.join();
  b.join();
  c.join();
  const Json r = est.retrato();
  EXPECT_EQ(r["pedidos"], 6000);
  EXPECT_EQ(r["desceu"], 18000);
  EXPECT_EQ(r["subiu"], 6000);
  std::uint64_t pedidos = 0;
  for (const Json& cliente : r["clientes"]) pedidos += cliente["pedidos"].get<std::uint64_t>();
  EXPECT_EQ(pedidos, 6000u);
}

}  // namespace
}  // namespace servidor
