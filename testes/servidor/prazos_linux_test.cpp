// The time limits of an HTTP connection as a client meets them: a client
// that makes no progress loses its connection, silently, after the limit of
// the phase it stalls in; one that keeps within them is served.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "apoio/cliente_http.h"
#include "apoio/ouvinte_de_teste.h"
#include "plataforma/relogio.h"
#include "servidor/config/configuracao.h"
#include "servidor/medida.h"

namespace servidor {
namespace {

using teste::ClienteHttp;

constexpr Prazos PRAZOS{.cabecalho = 0.4, .ocioso = 0.6, .progresso = 0.4};
constexpr double FOLGA = 2.5;  // far past every limit above
const std::string GET_0 = "GET /__down?bytes=0 HTTP/1.1\r\nHost: {host}\r\n\r\n";

class PrazosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Configuracao c = *CFG.atual();
    c.portaHttp = _ouvinte.porta();
    CFG.troca(c);
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "um prazo vencido não é erro";
  }

  // True once `n` connections have ended, within `segundos`.
  bool terminadas(int n, double segundos) const {
    for (const double fim = plataforma::monotonico() + segundos; *_terminadas < n;) {
      if (plataforma::monotonico() > fim) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // Shared with the connections' detached threads.
  std::shared_ptr<std::atomic<int>> _terminadas = std::make_shared<std::atomic<int>>(0);
  teste::Ouvinte _ouvinte{[n = _terminadas](plataforma::Soquete& c,
                                            const plataforma::Transporte& par,
                                            plataforma::Vagas::Vaga& vaga) {
    atende_conexao(c, par, {}, PRAZOS, &vaga);
    ++*n;
  }};
};

TEST_F(PrazosTest, QuemParaPerdeAConexaoAposOPrazoDaFase) {
  struct Caso {
    const char* nome;
    std::function<void(ClienteHttp&, const std::function<bool()>& acabou)> faz;
  };
  const Caso casos[] = {
      {"cabeçalho que não termina",
       [](ClienteHttp& c, const std::function<bool()>&) {
         c.envia("GET /__down HTTP/1.1\r\nHost: {host}\r\n");
       }},
      // A byte at a time never waits long on one receive: the limit is the
      // header's, whole.
      {"cabeçalho a conta-gotas",
       [](ClienteHttp& c, const std::function<bool()>& acabou) {
         c.envia("GET /__down HTTP/1.1\r\n");
         try {
           for (const double fim = plataforma::monotonico() + FOLGA;
                !acabou() && plataforma::monotonico() < fim;) {
             c.envia("X");
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
           }
         } catch (const std::system_error&) {
         }
       }},
      {"keep-alive ocioso",
       [](ClienteHttp& c, const std::function<bool()>&) {
         c.envia(GET_0);
         EXPECT_EQ(c.le_resposta().codigo, 200);
       }},
      {"corpo que para",
       [](ClienteHttp& c, const std::function<bool()>&) {
         c.envia("POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: 1000\r\n\r\n0123456789");
       }},
      {"resposta que ninguém lê",
       [](ClienteHttp& c, const std::function<bool()>&) {
         c.envia("GET /__down?bytes=200000000 HTTP/1.1\r\nHost: {host}\r\n\r\n");
       }},
  };
  int n = 0;
  for (const Caso& caso : casos) {
    ++n;
    ClienteHttp c(_ouvinte.porta());
    caso.faz(c, [&] { return terminadas(n, 0); });
    EXPECT_TRUE(terminadas(n, FOLGA)) << caso.nome;
  }
}

// Idle for longer than a header may take, yet within the idle limit: the
// header's time begins with its first byte.
TEST_F(PrazosTest, QuemSegueDentroDosPrazosEServido) {
  ClienteHttp c(_ouvinte.porta());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 2; ++i) {
    c.envia(GET_0);
    EXPECT_EQ(c.le_resposta().codigo, 200) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

}  // namespace
}  // namespace servidor
