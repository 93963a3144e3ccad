// The main loop of the real executable: the announcement follows the
// network, a reopening announces again, and a shutdown asked before a
// reopening is served wins.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"

namespace teste {
namespace {

void pede(ClienteHttp c, const std::string& metodo, const std::string& alvo,
          const std::string& corpo) {
  c.envia(metodo + " " + alvo + " HTTP/1.1\r\nHost: {host}\r\nContent-Length: " +
          std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
  EXPECT_EQ(c.le_resposta().codigo, 200) << metodo << " " << alvo;
}

// Started with no way out, the server waits; the route that comes is
// announced at the next 5-second check, and a new name after the reopening.
TEST(LacoPrincipal, AnuncioSegueARedeEOsNomes) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste::Abertura a;
  a.json = R"({"nome": "Sala"})";
  a.enderecos = {"10.88.0.1/24"};
  a.anuncia = true;
  ServidorDeTeste s(a);
  Processo& p = s.processo();
  ASSERT_TRUE(p.espera_saida_com(
      "sem endereço de rede para anunciar: o servidor se anuncia quando a rede voltar\n", 10))
      << p.saida();
  s.rede().em(s.ns(), "ip route add default dev eth0");
  EXPECT_TRUE(p.espera_saida_com("anunciado na rede como \"Sala\" em 10.88.0.1\n", 15))
      << p.saida();

  pede(s.cliente(), "PUT", "/api/config", R"({"nome": "Cozinha"})");
  EXPECT_TRUE(p.espera_saida_com("anunciado na rede como \"Cozinha\" em 10.88.0.1\n", 15))
      << p.saida();
  const std::string saida = p.saida();
  EXPECT_LT(saida.find("anunciado na rede como \"Cozinha\""), saida.find("portas novas: "));
}

TEST(LacoPrincipal, DesligarAntesDaReaberturaNaoReabre) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(R"({"nome": "Sala"})");
  pede(s.cliente(), "PUT", "/api/config", R"({"nome": "Cozinha"})");
  pede(s.cliente(), "DELETE", "/api/servidor", "");
  EXPECT_EQ(s.processo().espera_fim(10), 0);
  EXPECT_EQ(s.processo().saida().find("portas novas"), std::string::npos) << s.processo().saida();
}

// A shutdown asked for while a reopening is due, or under way, is never
// lost to the reopening posted after it: a port change, the shutdown a
// moment later, another change after that. The announcement makes start-up
// and each reopening last long enough for the requests to overtake the
// loop, before it runs (from the open port on) or while it reopens (from
// the banner on).
TEST(LacoPrincipal, DesligarNuncaSePerdeParaUmaReaberturaPosterior) {
  PRECISA_DE_NAMESPACES();
  const struct {
    bool depois_do_banner;
    int ate_desligar_ms;  // from the first change
    int ate_reabrir_ms;   // from the shutdown
  } casos[] = {{false, 0, 100}, {true, 750, 200}};
  for (const auto& caso : casos) {
    ServidorDeTeste::Abertura a;
    a.enderecos = {"10.88.0.1/24"};
    a.rota = true;
    a.anuncia = true;
    ServidorDeTeste s(a);
    if (caso.depois_do_banner) {
      ASSERT_TRUE(s.processo().espera_saida_com("Para desligar: ", 10)) << s.processo().saida();
    }
    auto espera = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    pede(s.cliente(), "PUT", "/api/config", R"({"portaEco": 9002})");
    espera(caso.ate_desligar_ms);
    pede(s.cliente(), "DELETE", "/api/servidor", "");
    espera(caso.ate_reabrir_ms);
    // The change may come too late to be answered, once the shutdown ran.
    try {
      ClienteHttp c = s.cliente();
      const std::string corpo = R"({"portaEco": 9003})";
      c.envia("PUT /api/config HTTP/1.1\r\nHost: {host}\r\nContent-Length: " +
              std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
      c.le_resposta();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(s.processo().espera_fim(5), 0) << caso.depois_do_banner << " " << caso.ate_desligar_ms
                                             << " " << caso.ate_reabrir_ms << "\n"
                                             << s.processo().saida();
  }
}

}  // namespace
}  // namespace teste
