// The time limits of an HTTP connection as a client meets them: a client
// that makes no progress loses its connection, silently, after the limit of
// the phase it stalls in; one that keeps within them is served.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "apoio/cliente_http.h"
#include "apoio/ouvinte_de_teste.h"
#include "plataforma/evento.h"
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

  // Shared with the connection's detached thread.
  struct Fim {
    plataforma::Evento acabou;
  };
  std::shared_ptr<Fim> _fim = std::make_shared<Fim>();
  teste::Ouvinte _ouvinte{[fim = _fim](plataforma::Soquete& c, const plataforma::Transporte& par) {
    atende_conexao(c, par, {}, PRAZOS);
    fim->acabou.sinaliza();
  }};
};

TEST_F(PrazosTest, QuemParaPerdeAConexaoAposOPrazoDaFase) {
  struct Caso {
    const char* nome;
    std::function<void(ClienteHttp&, plataforma::Evento& acabou)> faz;
  };
  const Caso casos[] = {
      {"cabeçalho que não termina",
       [](ClienteHttp& c, plataforma::Evento&) {
         c.envia("GET /__down HTTP/1.1\r\nHost: {host}\r\n");
       }},
      // A byte at a time never waits long on one receive: the limit is the
      // header's, whole.
      {"cabeçalho a conta-gotas",
       [](ClienteHttp& c, plataforma::Evento& acabou) {
         c.envia("GET /__down HTTP/1.1\r\n");
         try {
           for (const double fim = plataforma::monotonico() + FOLGA;
                !acabou.espera(0.05) && plataforma::monotonico() < fim;)
             c.envia("X");
         } catch (const std::system_error&) {
         }
       }},
      {"keep-alive ocioso",
       [](ClienteHttp& c, plataforma::Evento&) {
         c.envia(GET_0);
         EXPECT_EQ(c.le_resposta().codigo, 200);
       }},
      {"corpo que para",
       [](ClienteHttp& c, plataforma::Evento&) {
         c.envia("POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: 1000\r\n\r\n0123456789");
       }},
      {"resposta que ninguém lê",
       [](ClienteHttp& c, plataforma::Evento&) {
         c.envia("GET /__down?bytes=200000000 HTTP/1.1\r\nHost: {host}\r\n\r\n");
       }},
  };
  for (const Caso& caso : casos) {
    _fim->acabou.limpa();
    ClienteHttp c(_ouvinte.porta());
    caso.faz(c, _fim->acabou);
    EXPECT_TRUE(_fim->acabou.espera(FOLGA)) << caso.nome;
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
