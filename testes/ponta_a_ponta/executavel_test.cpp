// The real executable as a client and a user see it: start, answers to
// outside clients (curl), requests that a proxy would frame otherwise, a quiet log, a stop by
// Ctrl+C, and the refusal to start on a configuration file it cannot use.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <fstream>

#include "apoio/cliente_http.h"
#include "apoio/contrabando.h"
#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"

namespace teste {
namespace {

std::string curl(const ServidorDeTeste& s, const std::string& argumentos) {
  return roda("ip netns exec " + s.ns() + " curl -sS " + argumentos);
}

TEST(Executavel, CurlReusaAConexaoEmDownloadsSeguidos) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  const std::string base = "http://127.0.0.1:" + std::to_string(s.porta());
  const std::string saida =
      curl(s, "-v -o /dev/null -o /dev/null " + base + "/__down?bytes=1000000 " + base +
                  "/__down?bytes=2000000 -w '%{size_download} '");
  EXPECT_NE(saida.find("1000000 2000000"), std::string::npos) << saida;
  EXPECT_NE(saida.find("Re-using existing connection"), std::string::npos) << saida;
}

TEST(Executavel, CurlSobeEmBlocosECom100Continue) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  PastaTemporaria p;
  const auto arquivo = p.caminho() / "corpo";
  std::ofstream(arquivo) << std::string(3'000'000, '0');
  const std::string url = "http://127.0.0.1:" + std::to_string(s.porta()) + "/__up";
  const std::string blocos = curl(s, "-v -H 'Transfer-Encoding: chunked' --data-binary @" +
                                         arquivo.string() + " " + url + " -w '%{http_code}'");
  EXPECT_NE(blocos.find("> Transfer-Encoding: chunked"), std::string::npos) << blocos;
  EXPECT_EQ(blocos.substr(blocos.size() - 3), "200");
  const std::string continua =
      curl(s, "-v -H 'Expect: 100-continue' --expect100-timeout 30 --data-binary @" +
                  arquivo.string() + " " + url + " -w '%{http_code}'");
  EXPECT_NE(continua.find("< HTTP/1.1 100 Continue"), std::string::npos) << continua;
  EXPECT_EQ(continua.substr(continua.size() - 3), "200");
}

TEST(Executavel, PedidoQueUmProxyLeriaDiferenteNaoEscondeOutro) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  const std::string host = "127.0.0.1:" + std::to_string(s.porta());
  for (const Contrabando& caso : contrabandos(host)) {
    ClienteHttp c = s.cliente();
    confere_contrabando(c, caso, host);
  }
  // A client that does send a body with its GET keeps its connection.
  const std::string base = "http://" + host + "/__down?bytes=";
  const std::string saida = curl(s, "-v -X GET --data-binary abc -o /dev/null -o /dev/null " +
                                        base + "3 " + base + "4 -w '%{size_download} '");
  EXPECT_NE(saida.find("3 4"), std::string::npos) << saida;
  EXPECT_NE(saida.find("Re-using existing connection"), std::string::npos) << saida;
}

TEST(Executavel, ClienteQueSomeNaoEscreveNoRegistroECtrlCEncerra) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  ASSERT_TRUE(s.processo().espera_saida_com("Para desligar:", 10));  // the banner's last line
  const std::string antes = s.processo().saida();
  for (int i = 0; i < 5; ++i) {
    ClienteHttp c = s.cliente();
    c.envia("GET /__down?bytes=100000000 HTTP/1.1\r\nHost: {host}\r\n\r\n");
    c.le_resposta(true);
    // A reset instead of a polite close.
    const linger zero{1, 0};
    ::setsockopt(c.soquete().descritor(), SOL_SOCKET, SO_LINGER, &zero, sizeof zero);
  }
  ClienteHttp ainda = s.cliente();
  ainda.envia("GET /__down HTTP/1.1\r\nHost: {host}\r\n\r\n");
  EXPECT_EQ(ainda.le_resposta().codigo, 200);
  EXPECT_EQ(s.processo().saida(), antes);
  s.processo().sinal(SIGINT);
  EXPECT_EQ(s.processo().espera_fim(10), 0);
}

TEST(Executavel, ConfiguracaoInutilizavelSaiComStatus1) {
  for (const std::string conteudo :
       {"\xEF\xBB\xBF{}", "{", "[1, 2]", "{\"portaHttp\": \"8787\"}"}) {
    PastaTemporaria p;
    std::ofstream(p.caminho() / "servidor.json") << conteudo;
    Processo servidor({KESTROM_EXECUTAVEL, "--dados", p.caminho().string(), "--sem-anuncio"});
    EXPECT_EQ(servidor.espera_fim(10), 1) << conteudo;
    EXPECT_FALSE(servidor.saida().empty());
  }
}

TEST(Executavel, PortaTomadaSaiComStatus3) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste primeiro;
  Processo segundo(primeiro.comando(), primeiro.ns());
  EXPECT_EQ(segundo.espera_fim(10), 3);
}

TEST(Executavel, ArgumentoDesconhecidoSaiComStatus2) {
  Processo p({KESTROM_EXECUTAVEL, "--nada"});
  EXPECT_EQ(p.espera_fim(10), 2);
}

}  // namespace
}  // namespace teste
