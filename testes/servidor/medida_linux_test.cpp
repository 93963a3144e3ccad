// The measurement contract as a client sees it, against a listener running
// in this test process (so that the statistics can be read back).
#include "servidor/medida.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "apoio/cliente_http.h"
#include "apoio/contrabando.h"
#include "plataforma/servidor_tcp.h"
#include "servidor/config/configuracao.h"
#include "servidor/estatistica.h"
#include "servidor/medida.h"

namespace servidor {
namespace {

using teste::ClienteHttp;
using teste::Resposta;

class MedidaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Configuracao c = *CFG.atual();
    c.maxMb = 250;
    c.portaHttp = _http.porta();
    CFG.troca(c);
    _antes = EST.retrato();
    _rodando = std::thread([this] { _http.serve(); });
  }
  void TearDown() override {
    _http.para();
    _rodando.join();
    _http.fecha();
  }
  ClienteHttp cliente() { return ClienteHttp(_http.porta()); }
  // The totals counted since the test began, once they hold `pedidos`
  // requests: the handler counts after it has answered.
  nlohmann::ordered_json apos(int pedidos) const {
    nlohmann::ordered_json agora;
    for (int i = 0; i < 500; ++i) {
      agora = EST.retrato();
      if (agora["pedidos"].get<int>() - _antes["pedidos"].get<int>() >= pedidos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (const char* total : {"pedidos", "desceu", "subiu"})
      agora[total] = agora[total].get<std::int64_t>() - _antes[total].get<std::int64_t>();
    return agora;
  }

  plataforma::ServidorTcp _http{
      {"0.0.0.0", 0},
      [](plataforma::Soquete& c, const plataforma::Transporte& cliente,
         plataforma::Vagas::Vaga& vaga) { atende_conexao(c, cliente, {}, {}, &vaga); }};
  std::thread _rodando;
  nlohmann::ordered_json _antes;
};

std::vector<std::string> depois_de_server_e_date(const Resposta& r) {
  std::vector<std::string> n = r.nomes();
  EXPECT_GE(n.size(), 2u);
  EXPECT_EQ(n[0], "Server");
  EXPECT_EQ(n[1], "Date");
  return {n.begin() + 2, n.end()};
}

const std::string GET_0 = "GET /__down?bytes=0 HTTP/1.1\r\nHost: {host}\r\n\r\n";

TEST_F(MedidaTest, SondaDeLatenciaCabecalhosEmOrdemEConexaoAberta) {
  ClienteHttp c = cliente();
  c.envia(GET_0);
  const Resposta r = c.le_resposta();
  EXPECT_EQ(r.codigo, 200);
  EXPECT_EQ(r.frase, "OK");
  EXPECT_EQ(r.cabecalho("Server"), "kestrom ");
  EXPECT_TRUE(std::regex_match(
      *r.cabecalho("Date"),
      std::regex(R"([A-Z][a-z]{2}, \d\d [A-Z][a-z]{2} \d{4} \d\d:\d\d:\d\d GMT)")));
  EXPECT_EQ(depois_de_server_e_date(r),
            (std::vector<std::string>{"Content-Type", "Vary", "Server-Timing", "Cache-Control",
                                      "Content-Length"}));
  EXPECT_EQ(r.cabecalho("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.cabecalho("Vary"), "Origin");
  EXPECT_TRUE(
      std::regex_match(*r.cabecalho("Server-Timing"), std::regex(R"(cfReqDur;dur=\d+\.\d\d)")));
  EXPECT_GE(std::stod(r.cabecalho("Server-Timing")->substr(13)), 0.02);
  EXPECT_EQ(r.cabecalho("Cache-Control"), "no-store");
  EXPECT_EQ(r.cabecalho("Content-Length"), "0");
  EXPECT_EQ(r.corpo, "");

  // The same connection serves the next request, and without a query too.
  c.envia("GET /__down HTTP/1.1\r\nHost: {host}\r\n\r\n");
  EXPECT_EQ(c.le_resposta().cabecalho("Content-Length"), "0");
  const auto e = apos(2);
  EXPECT_EQ(e["desceu"], 0);
  EXPECT_EQ(e["clientes"][0]["ip"], "127.0.0.1");
}

TEST_F(MedidaTest, DownloadEnviaZerosEConta) {
  ClienteHttp c = cliente();
  c.envia("GET /__down?bytes=100000&measId=7 HTTP/1.1\r\nHost: {host}\r\n\r\n");
  const Resposta r = c.le_resposta();
  EXPECT_EQ(r.cabecalho("Content-Length"), "100000");
  EXPECT_EQ(r.corpo, std::string(100000, '\0'));
  EXPECT_EQ(apos(1)["desceu"], 100000);
}

TEST_F(MedidaTest, DownloadNoLimiteEForaDele) {
  {
    ClienteHttp c = cliente();
    c.envia("GET /__down?bytes=250000000 HTTP/1.1\r\nHost: {host}\r\n\r\n");
    const Resposta r = c.le_resposta();
    EXPECT_EQ(r.corpo.size(), 250000000u);
  }
  for (const char* ruim : {"250000001", "-1", "abc", "1e6", "99999999999999999999"}) {
    ClienteHttp c = cliente();
    c.envia(std::string("GET /__down?bytes=") + ruim + " HTTP/1.1\r\nHost: {host}\r\n\r\n");
    const Resposta r = c.le_resposta();
    EXPECT_EQ(r.codigo, 400) << ruim;
    EXPECT_EQ(r.frase, "bytes fora da faixa");
    EXPECT_EQ(r.cabecalho("Connection"), "close");
    EXPECT_NE(r.corpo.find("<p>Message: bytes fora da faixa.</p>"), std::string::npos);
    EXPECT_TRUE(c.fechou()) << ruim;
  }
  EXPECT_EQ(apos(1)["pedidos"], 1);
}

TEST_F(MedidaTest, MaxMbValeNoPedidoSeguinte) {
  ClienteHttp c = cliente();
  c.envia("GET /__down?bytes=2000000 HTTP/1.1\r\nHost: {host}\r\n\r\n");
  EXPECT_EQ(c.le_resposta().codigo, 200);
  Configuracao menor = *CFG.atual();
  menor.maxMb = 1;
  CFG.troca(menor);
  c.envia("GET /__down?bytes=2000000 HTTP/1.1\r\nHost: {host}\r\n\r\n");
  EXPECT_EQ(c.le_resposta().codigo, 400);
}

TEST_F(MedidaTest, ClienteQueDesisteContaSoOQueFoiEnviado) {
  {
    ClienteHttp c = cliente();
    c.envia("GET /__down?bytes=200000000 HTTP/1.1\r\nHost: {host}\r\n\r\n");
    c.le_resposta(true);
  }  // closed with most of the body unread
  const auto e = apos(1);
  EXPECT_LT(e["desceu"].get<std::int64_t>(), 200000000);
  EXPECT_EQ(e["desceu"].get<std::int64_t>() % static_cast<std::int64_t>(BLOCO), 0);
}

TEST_F(MedidaTest, UploadPorComprimento) {
  ClienteHttp c = cliente();
  c.envia("POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: 1000000\r\n\r\n");
  c.envia(std::string(1000000, '0'));
  const Resposta r = c.le_resposta();
  EXPECT_EQ(r.codigo, 200);
  EXPECT_EQ(depois_de_server_e_date(r),
            (std::vector<std::string>{"Content-Type", "Vary", "Server-Timing", "Cache-Control",
                                      "Content-Length"}));
  EXPECT_EQ(r.cabecalho("Content-Type"), "text/plain");
  EXPECT_EQ(r.cabecalho("Content-Length"), "0");
  c.envia(GET_0);  // still open
  EXPECT_EQ(c.le_resposta().codigo, 200);
  EXPECT_EQ(apos(2)["subiu"], 1000000);
}

TEST_F(MedidaTest, UploadSoERespondidoDepoisDoCorpoInteiro) {
  // An answer before the last body byte would let the engine time an upload
  // that never finished.
  ClienteHttp c = cliente();
  c.envia("POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: 200000\r\n\r\n" +
          std::string(199999, '0'));
  EXPECT_TRUE(c.em_silencio(0.3));
  c.envia("0");
  EXPECT_EQ(c.le_resposta().codigo, 200);

  ClienteHttp b = cliente();
  b.envia(
      "POST /__up HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: "
      "chunked\r\n\r\n5\r\nabcde\r\n0\r\n");
  EXPECT_TRUE(b.em_silencio(0.3));  // the trailer's empty line is still missing
  b.envia("\r\n");
  EXPECT_EQ(b.le_resposta().codigo, 200);
}

TEST_F(MedidaTest, UploadCurtoContaOQueChegou) {
  ClienteHttp c = cliente();
  c.envia("POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: 100\r\n\r\n0123456789");
  c.fecha_escrita();
  EXPECT_EQ(c.le_resposta().codigo, 200);
  EXPECT_EQ(apos(1)["subiu"], 10);
}

TEST_F(MedidaTest, UploadEmBlocosEPipelining) {
  ClienteHttp c = cliente();
  c.envia(
      "POST /__up HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\n\r\n"
      "5;ext=1\r\nabcde\r\n3\r\nxyz\r\n0\r\nTrailer: 1\r\n\r\n" +
      GET_0);
  EXPECT_EQ(c.le_resposta().codigo, 200);
  EXPECT_EQ(c.le_resposta().codigo, 200);
  const auto e = apos(2);
  EXPECT_EQ(e["subiu"], 8);
}

TEST_F(MedidaTest, FramingRuimFechaSemRespostaESemContar) {
  for (const std::string& ruim : {
           "Transfer-Encoding: chunked\r\n\r\n5" + std::string(1022, ' ') +
               "\r\nabcde\r\n0\r\n\r\n",
           std::string("Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\n0\r\n\r\n"),
       }) {
    ClienteHttp c = cliente();
    c.envia("POST /__up HTTP/1.1\r\nHost: {host}\r\n" + ruim);
    EXPECT_EQ(c.le_ate_fechar(), "") << ruim;
  }
  ClienteHttp c = cliente();
  c.envia(GET_0);
  c.le_resposta();
  EXPECT_EQ(apos(1)["subiu"], 0);
}

TEST_F(MedidaTest, CodificacaoDesconhecidaRecusada) {
  ClienteHttp c = cliente();
  c.envia("POST /__up HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: gzip, chunked\r\n\r\n");
  const Resposta r = c.le_resposta();
  EXPECT_EQ(r.codigo, 501);
  EXPECT_EQ(r.frase, "Not Implemented");
  EXPECT_EQ(depois_de_server_e_date(r),
            (std::vector<std::string>{"Content-Type", "Content-Length", "Connection"}));
  EXPECT_EQ(r.cabecalho("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(r.cabecalho("Connection"), "close");
  EXPECT_EQ(r.corpo, "Transfer-Encoding não suportado");
  EXPECT_TRUE(c.fechou());
}

TEST_F(MedidaTest, BlocosComComprimentoFechaDepoisDaResposta) {
  ClienteHttp c = cliente();
  c.envia(
      "POST /__up HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\nContent-Length: "
      "10\r\n\r\n"
      "3\r\nabc\r\n0\r\n\r\n" +
      GET_0);
  const Resposta r = c.le_resposta();
  EXPECT_EQ(r.codigo, 200);
  EXPECT_FALSE(r.cabecalho("Connection"));
  EXPECT_TRUE(c.fechou());
  EXPECT_EQ(apos(1)["subiu"], 3);
}

TEST_F(MedidaTest, CaminhosDesconhecidosDao404EFecham) {
  for (const char* pedido :
       {"POST /__down HTTP/1.1\r\nHost: {host}\r\nContent-Length: 3\r\n\r\nabc",
        "GET /__up HTTP/1.1\r\nHost: {host}\r\n\r\n",
        "GET /__DOWN HTTP/1.1\r\nHost: {host}\r\n\r\n", "PUT /x HTTP/1.1\r\nHost: {host}\r\n\r\n",
        "DELETE /x HTTP/1.1\r\nHost: {host}\r\n\r\n"}) {
    ClienteHttp c = cliente();
    c.envia(pedido);
    const Resposta r = c.le_resposta();
    EXPECT_EQ(r.codigo, 404) << pedido;
    EXPECT_EQ(r.frase, "Not Found");
    EXPECT_NE(r.corpo.find("Error code explanation: 404 - Nothing matches the given URI."),
              std::string::npos);
    EXPECT_TRUE(c.fechou());
  }
}

TEST_F(MedidaTest, FormasDoAlvoChegamAoDownload) {
  for (const char* alvo : {"http://192.168.1.10:8787/__down?bytes=10", "//__down?bytes=10",
                           "/__down;v=1?bytes=10", "/__down?bytes=10#x"}) {
    ClienteHttp c = cliente();
    c.envia(std::string("GET ") + alvo + " HTTP/1.1\r\nHost: {host}\r\n\r\n");
    EXPECT_EQ(c.le_resposta().cabecalho("Content-Length"), "10") << alvo;
  }
}

TEST_F(MedidaTest, PreflightDeOrigemListada) {
  ClienteHttp c = cliente();
  c.envia("OPTIONS /qualquer HTTP/1.1\r\nHost: {host}\r\nOrigin: http://localhost:8790\r\n\r\n");
  const Resposta r = c.le_resposta();
  EXPECT_EQ(r.codigo, 204);
  EXPECT_EQ(r.frase, "No Content");
  EXPECT_EQ(
      depois_de_server_e_date(r),
      (std::vector<std::string>{"Access-Control-Allow-Methods", "Access-Control-Allow-Headers",
                                "Access-Control-Allow-Private-Network", "Access-Control-Max-Age",
                                "Access-Control-Allow-Origin", "Access-Control-Expose-Headers",
                                "Timing-Allow-Origin", "Vary", "Server-Timing", "Cache-Control",
                                "Content-Length"}));
  EXPECT_EQ(r.cabecalho("Access-Control-Allow-Methods"), "GET, POST, PUT, OPTIONS");
  EXPECT_EQ(r.cabecalho("Access-Control-Allow-Headers"), "content-type, authorization");
  EXPECT_EQ(r.cabecalho("Access-Control-Allow-Private-Network"), "true");
  EXPECT_EQ(r.cabecalho("Access-Control-Max-Age"), "600");
  EXPECT_EQ(r.cabecalho("Access-Control-Allow-Origin"), "http://localhost:8790");
  EXPECT_EQ(r.cabecalho("Access-Control-Expose-Headers"), "server-timing, content-length");
  EXPECT_EQ(r.cabecalho("Timing-Allow-Origin"), "http://localhost:8790");
  EXPECT_EQ(r.cabecalho("Content-Length"), "0");
  c.envia(GET_0);  // a preflight keeps the connection
  EXPECT_EQ(c.le_resposta().codigo, 200);
}

TEST_F(MedidaTest, OrigensForaDaListaNaoGanhamCabecalhosCruzados) {
  for (const char* origem :
       {"null", "http://localhost:8790/", "http://evil.example", "*", "http://127.0.0.1:8787"}) {
    ClienteHttp c = cliente();
    c.envia(std::string("OPTIONS / HTTP/1.1\r\nHost: {host}\r\nOrigin: ") + origem + "\r\n\r\n" +
            "GET /__down HTTP/1.1\r\nHost: {host}\r\nOrigin: " + origem + "\r\n\r\n");
    EXPECT_EQ(
        depois_de_server_e_date(c.le_resposta()),
        (std::vector<std::string>{"Vary", "Server-Timing", "Cache-Control", "Content-Length"}))
        << origem;
    const Resposta r = c.le_resposta();
    EXPECT_FALSE(r.cabecalho("Access-Control-Allow-Origin")) << origem;
    EXPECT_EQ(r.cabecalho("Vary"), "Origin");
  }
  ClienteHttp c = cliente();
  c.envia("GET /__down HTTP/1.1\r\nHost: {host}\r\nOrigin: http://127.0.0.1:8790\r\n\r\n");
  EXPECT_EQ(c.le_resposta().cabecalho("Access-Control-Allow-Origin"), "http://127.0.0.1:8790");
}

TEST_F(MedidaTest, MetodoSemTratadorDa501SemCorpoNoHead) {
  ClienteHttp c = cliente();
  c.envia("HEAD /__down HTTP/1.1\r\nHost: estranho.example\r\n\r\n");
  const Resposta r = c.le_resposta(true);
  EXPECT_EQ(r.codigo, 501);
  EXPECT_EQ(r.frase, "Unsupported method ('HEAD')");
  EXPECT_NE(r.cabecalho("Content-Length"), "0");
  EXPECT_EQ(c.le_ate_fechar(), "");  // no body follows, and the connection closes

  ClienteHttp p = cliente();
  p.envia("PATCH / HTTP/1.1\r\nHost: {host}\r\n\r\n");
  const Resposta r2 = p.le_resposta();
  EXPECT_EQ(r2.codigo, 501);
  EXPECT_NE(r2.corpo.find("Server does not support this operation"), std::string::npos);
}

TEST_F(MedidaTest, Continue100AntesDoTratador) {
  ClienteHttp c = cliente();
  c.envia(
      "POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  const Resposta interina = c.le_resposta();
  EXPECT_EQ(interina.codigo, 100);
  EXPECT_TRUE(interina.cabecalhos.empty());
  c.envia("abcd");
  EXPECT_EQ(c.le_resposta().codigo, 200);

  ClienteHttp antigo = cliente();  // not for HTTP/1.0
  antigo.envia("GET /__down HTTP/1.0\r\nHost: {host}\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(antigo.le_resposta().codigo, 200);
}

TEST_F(MedidaTest, RegrasDoFechamento) {
  const struct {
    const char* pedido;
    bool fecha;
  } casos[] = {
      {"GET /__down HTTP/1.0\r\nHost: {host}\r\n\r\n", true},
      {"GET /__down HTTP/1.0\r\nHost: {host}\r\nConnection: keep-alive\r\n\r\n", false},
      {"GET /__down HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n", true},
      {"GET /__down HTTP/1.1\r\nHost: {host}\r\nConnection: CLOSE\r\n\r\n", true},
      {"GET /__down HTTP/1.1\r\nHost: {host}\r\n\r\n", false},
      // Connection is a list of tokens.
      {"GET /__down HTTP/1.1\r\nHost: {host}\r\nConnection: keep-alive, close\r\n\r\n", true},
      {"GET /__down HTTP/1.1\r\nHost: {host}\r\nConnection: keep-alive\r\nConnection: "
       "close\r\n\r\n",
       true},
      {"GET /__down HTTP/1.0\r\nHost: {host}\r\nConnection: Upgrade, Keep-Alive\r\n\r\n", false},
  };
  for (const auto& caso : casos) {
    ClienteHttp c = cliente();
    c.envia(caso.pedido);
    const Resposta r = c.le_resposta();
    EXPECT_TRUE(r.codigo == 200);
    EXPECT_EQ(c.fechou(0.3), caso.fecha) << caso.pedido;
  }
}

TEST_F(MedidaTest, ErrosDoPedidoRespondemEFecham) {
  const struct {
    std::string pedido;
    int codigo;
  } casos[] = {
      {"GET /" + std::string(65536 - 15, 'a') + " HTTP/1.1\r\n", 414},
      {"GET / HTTP/1.1\r\nX: " + std::string(65536, 'a') + "\r\n\r\n", 431},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / HTTP/1.1 extra\r\n\r\n", 400},
      // A proxy would frame these otherwise: refused before any body is read.
      {"POST /__up HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding : chunked\r\nContent-Length: "
       "5\r\n\r\n0\r\n\r\n",
       400},
      {"GET /__down HTTP/1.1\r\nHost: {host}\r\n evil\r\n\r\n", 400},
      {"POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\nContent-Length: 5\r\n\r\nabcde",
       400},
      // A length is a run of digits and nothing else (RFC 9112, 6.3: 400, then close).
      {"POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: -5\r\n\r\n", 400},
      {"POST /__up HTTP/1.1\r\nHost: {host}\r\nContent-Length: 5x\r\n\r\n", 400},
  };
  for (const auto& caso : casos) {
    ClienteHttp c = cliente();
    c.envia(caso.pedido);
    const Resposta r = c.le_resposta();
    EXPECT_EQ(r.codigo, caso.codigo);
    EXPECT_EQ(r.cabecalho("Connection"), "close");
    EXPECT_TRUE(c.fechou());
  }
  ClienteHttp vazio = cliente();
  vazio.envia("\r\n");
  EXPECT_EQ(vazio.le_ate_fechar(), "");
}

TEST_F(MedidaTest, UmPedidoSoSeLeDeUmJeito) {
  const std::string host = "127.0.0.1:" + std::to_string(_http.porta());
  for (const teste::Contrabando& caso : teste::contrabandos(host)) {
    ClienteHttp c = cliente();
    teste::confere_contrabando(c, caso, host);
  }
}

TEST_F(MedidaTest, HostsDaMaquinaPassam) {
  const std::string porta = std::to_string(_http.porta());
  for (const std::string& host :
       {"127.0.0.1:" + porta, "localhost:" + porta, "kestrom.localhost:" + porta}) {
    ClienteHttp c = cliente();
    c.envia("GET /__down HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    EXPECT_EQ(c.le_resposta().codigo, 200) << host;
  }
}

TEST_F(MedidaTest, HostRecusadoFechaSemLerOCorpo) {
  const std::string porta = std::to_string(_http.porta());
  const std::string escondido = "GET /__down?bytes=5 HTTP/1.1\r\nHost: {host}\r\n\r\n";
  const struct {
    std::string cabecalhos;
    int codigo;
    std::string texto;
  } casos[] = {
      {"Host: 127.0.0.1\r\n", 421, "Host não reconhecido"},
      {"Host: LOCALHOST:" + porta + "\r\n", 421, "Host não reconhecido"},
      {"Host: localhost.:" + porta + "\r\n", 421, "Host não reconhecido"},
      {"Host: rebinding.example:" + porta + "\r\n", 421, "Host não reconhecido"},
      {"", 421, "Host não reconhecido"},
      {"Host: {host}\r\nHost: {host}\r\n", 400, "Host repetido"},
  };
  for (const auto& caso : casos) {
    ClienteHttp c = cliente();
    // The unread body holds a well-formed request of its own: it must never be answered.
    c.envia("POST /__up HTTP/1.1\r\n" + caso.cabecalhos +
            "Content-Length: " + std::to_string(escondido.size()) + "\r\n\r\n" + escondido);
    const Resposta r = c.le_resposta();
    EXPECT_EQ(r.codigo, caso.codigo) << caso.cabecalhos;
    EXPECT_EQ(r.corpo, caso.texto);
    EXPECT_EQ(r.cabecalho("Content-Length"), std::to_string(caso.texto.size()));
    EXPECT_EQ(r.cabecalho("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.cabecalho("Connection"), "close");
    EXPECT_FALSE(r.cabecalho("Vary"));
    EXPECT_EQ(c.le_ate_fechar(), "") << caso.cabecalhos;
  }
  EXPECT_EQ(apos(0)["pedidos"], 0);
}

TEST_F(MedidaTest, RequisicaoSemVersaoFechaSemNenhumByte) {
  ClienteHttp c = cliente();
  c.envia("GET /__down?bytes=5\r\n");
  EXPECT_EQ(c.le_ate_fechar(), "");
}

TEST_F(MedidaTest, Continue100ChegaMesmoComHostRecusado) {
  ClienteHttp c = cliente();
  c.envia(
      "POST /__up HTTP/1.1\r\nHost: outro:1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  EXPECT_EQ(c.le_resposta().codigo, 100);
  EXPECT_EQ(c.le_resposta().codigo, 421);
}

TEST_F(MedidaTest, TrocaDePortaValeNoPedidoSeguinteDaMesmaConexao) {
  ClienteHttp c = cliente();
  c.envia(GET_0);
  EXPECT_EQ(c.le_resposta().codigo, 200);
  Configuracao outra = *CFG.atual();
  outra.portaHttp = _http.porta() == 65535 ? 1024 : _http.porta() + 1;
  CFG.troca(outra);
  c.envia(GET_0);
  EXPECT_EQ(c.le_resposta().codigo, 421);
}

}  // namespace
}  // namespace servidor
