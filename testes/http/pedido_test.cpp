#include "servidor/http/pedido.h"

#include <gtest/gtest.h>

#include "servidor/memoria.h"

namespace servidor {
namespace {

struct CasoDeErro {
  std::string entrada;
  int codigo;
  std::string mensagem;
};

class ErroDoPedido : public ::testing::TestWithParam<CasoDeErro> {};

TEST_P(ErroDoPedido, RespondeComOCodigoEAMensagem) {
  for (std::size_t pedaco : {1u, 7u, 1u << 20}) {
    Leitor leitor = teste::leitor_de(GetParam().entrada, pedaco);
    const Leitura l = le_pedido(leitor);
    ASSERT_EQ(l.tipo, Leitura::Tipo::erro) << "pedaço " << pedaco;
    EXPECT_EQ(l.erro.codigo, GetParam().codigo);
    EXPECT_EQ(l.erro.mensagem, GetParam().mensagem);
  }
}

const std::string CABECALHO_LONGO =
    "X: " + std::string(65536 - 5, 'a') + "\r\n";  // 65,536 with CR LF

std::string com_linhas(int n) {
  std::string s = "GET / HTTP/1.1\r\n";
  for (int i = 1; i < n; ++i) s += "X-" + std::to_string(i) + ": 1\r\n";
  return s + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Tabela, ErroDoPedido,
    ::testing::Values(
        CasoDeErro{"GET /" + std::string(65536 - 15, 'a') + " HTTP/1.1\r\n", 414, "URI Too Long"},
        CasoDeErro{"GET / HTTP/1.1 x\r\n\r\n", 400, "Bad request syntax ('GET / HTTP/1.1 x')"},
        CasoDeErro{"GET\r\n", 400, "Bad request syntax ('GET')"},
        CasoDeErro{"GET / HTTP/1\r\n\r\n", 400, "Bad request version ('HTTP/1')"},
        CasoDeErro{"GET / HTTP/1.x\r\n\r\n", 400, "Bad request version ('HTTP/1.x')"},
        CasoDeErro{"GET / http/1.1\r\n\r\n", 400, "Bad request version ('http/1.1')"},
        CasoDeErro{"GET / HTTP/12345678901.1\r\n\r\n", 400,
                   "Bad request version ('HTTP/12345678901.1')"},
        CasoDeErro{"GET / HTTP/2.0\r\n\r\n", 505, "Invalid HTTP version (2.0)"},
        CasoDeErro{"GET / HTTP/0000000003.01\r\n\r\n", 505, "Invalid HTTP version (3.1)"},
        CasoDeErro{"POST /__up\r\n", 400, "Bad HTTP/0.9 request type ('POST')"},
        CasoDeErro{"GET / HTTP/1.1\r\n" + CABECALHO_LONGO.substr(0, CABECALHO_LONGO.size() - 2) +
                       "a\r\n\r\n",
                   431, "Line too long"},
        CasoDeErro{com_linhas(101), 431, "Too many headers"},
        // Framing that a proxy in front would read otherwise.
        CasoDeErro{"POST /__up HTTP/1.1\r\nTransfer-Encoding : chunked\r\n\r\n", 400,
                   "Whitespace before the colon ('Transfer-Encoding ')"},
        CasoDeErro{"GET / HTTP/1.1\r\nHost\t: x\r\n\r\n", 400,
                   "Whitespace before the colon ('Host\\t')"},
        CasoDeErro{"GET / HTTP/1.1\r\nHost: 127.0.0.1:8787\r\n evil\r\n\r\n", 400,
                   "Obsolete line folding (' evil')"},
        CasoDeErro{"GET / HTTP/1.1\r\n\tX: 1\r\n\r\n", 400, "Obsolete line folding ('\\tX: 1')"},
        CasoDeErro{"POST /__up HTTP/1.1\r\nContent-Length: 5\r\nX: 1\r\ncontent-length: 6\r\n\r\n",
                   400, "Differing Content-Length values"},
        CasoDeErro{"POST /__up HTTP/1.1\r\nContent-Length: +5\r\n\r\n", 400,
                   "Bad Content-Length ('+5')"},
        CasoDeErro{"POST /__up HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400,
                   "Bad Content-Length ('-5')"},
        CasoDeErro{"POST /__up HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\n", 400,
                   "Bad Content-Length ('5, 5')"},
        CasoDeErro{"POST /__up HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\v\r\n\r\n", 400,
                   "Bad Content-Length ('5\\x0b')"},
        CasoDeErro{"POST /__up HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", 400,
                   "Bad Content-Length ('9223372036854775808')"},
        CasoDeErro{"GET / HTTP/1.1\r\nXfoo bar\r\n\r\n", 400,
                   "Header line without a colon ('Xfoo bar')"},
        CasoDeErro{"POST /__up HTTP/1.1\r\nContent(Length: 5\r\n\r\n", 400,
                   "Bad header name ('Content(Length')"},
        CasoDeErro{"GET / HTTP/1.1\r\n: x\r\n\r\n", 400, "Bad header name ('')"},
        CasoDeErro{"POST /__up HTTP/1.1\r\nX: 1\rContent-Length: 5\r\n\r\n", 400,
                   "Bare CR or NUL in a header line ('X: 1\\rContent-Length: 5')"},
        CasoDeErro{"GET / HTTP/1.1\r\nX: 1\r\r\n\r\n", 400,
                   "Bare CR or NUL in a header line ('X: 1\\r')"},
        CasoDeErro{std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), 400,
                   "Bare CR or NUL in a header line ('X: a\\x00b')"},
        // Control bytes of the request never reach the status line as such.
        CasoDeErro{"GET /a\rb/c 'x' \\\r\n", 400,
                   "Bad request syntax ('GET /a\\rb/c \\'x\\' \\\\')"}),
    [](const auto& i) {
      return "c" + std::to_string(i.param.codigo) + "_" + std::to_string(i.index);
    });

TEST(Pedido, LimitesExatosPassam) {
  const std::string linha = "GET /" + std::string(65536 - 16, 'a') + " HTTP/1.1\r\n";
  ASSERT_EQ(linha.size(), 65536u);
  for (const std::string& entrada :
       {linha + "\r\n", "GET / HTTP/1.1\r\n" + CABECALHO_LONGO + "\r\n", com_linhas(100)}) {
    Leitor leitor = teste::leitor_de(entrada);
    EXPECT_EQ(le_pedido(leitor).tipo, Leitura::Tipo::pedido);
  }
}

TEST(Pedido, FimDoFluxoELinhaVaziaFechamSemResposta) {
  for (const std::string& entrada : {std::string(), std::string("\r\n"), std::string("   \r\n")}) {
    Leitor leitor = teste::leitor_de(entrada);
    EXPECT_EQ(le_pedido(leitor).tipo, Leitura::Tipo::fecha) << entrada;
  }
}

TEST(Pedido, CabecalhosPrimeiraOcorrenciaSemCaixaEBrancosIniciais) {
  Leitor leitor = teste::leitor_de(
      "PATCH http://x/y?z HTTP/1.0\r\nhost: a\r\nHOST:   b  "
      "\r\nX-Vazio:\r\n\r\nresto");
  const Leitura l = le_pedido(leitor);
  ASSERT_EQ(l.tipo, Leitura::Tipo::pedido);
  EXPECT_EQ(l.pedido.metodo, "PATCH");
  EXPECT_EQ(l.pedido.alvo, "http://x/y?z");
  EXPECT_FALSE(l.pedido.pelo_menos(1, 1));
  EXPECT_EQ(l.pedido.cabecalhos.primeiro("Host"), "a");
  EXPECT_EQ(l.pedido.cabecalhos.quantos("host"), 2u);
  EXPECT_EQ(l.pedido.cabecalhos.primeiro("x-vazio"), "");
  std::string resto;
  EXPECT_TRUE(leitor.le_exatos(5, resto));
  EXPECT_EQ(resto, "resto");
}

TEST(Pedido, ComprimentoSoDeDigitosComBrancosEmVolta) {
  const struct {
    std::string cabecalhos;
    std::optional<std::uint64_t> comprimento;
  } casos[] = {
      {"Content-Length: 5\r\nContent-Length:  5 \t\r\n", 5},
      {"Content-Length: 007\r\n", 7},
      {"Content-Length: 9223372036854775807\r\n", 9223372036854775807u},
      {"Content-Length: \r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& caso : casos) {
    Leitor leitor = teste::leitor_de("POST /__up HTTP/1.1\r\n" + caso.cabecalhos + "\r\n");
    const Leitura l = le_pedido(leitor);
    ASSERT_EQ(l.tipo, Leitura::Tipo::pedido) << caso.cabecalhos;
    EXPECT_EQ(l.pedido.comprimento, caso.comprimento) << caso.cabecalhos;
  }
}

TEST(Pedido, NomesDeCampoSaoTokens) {
  Leitor leitor = teste::leitor_de("GET / HTTP/1.1\r\nX-a!#$%&'*+.^_`|~9: 1\r\n\r\n");
  const Leitura l = le_pedido(leitor);
  ASSERT_EQ(l.tipo, Leitura::Tipo::pedido);
  EXPECT_EQ(l.pedido.cabecalhos.primeiro("x-A!#$%&'*+.^_`|~9"), "1");
}

TEST(Pedido, TokensDeUmaListaEmQualquerOcorrencia) {
  Cabecalhos c;
  c.acrescenta("Connection", "Upgrade,  Keep-Alive ");
  c.acrescenta("connection", "x, CLOSE");
  EXPECT_TRUE(c.tem_token("Connection", "keep-alive"));
  EXPECT_TRUE(c.tem_token("Connection", "close"));
  EXPECT_TRUE(c.tem_token("Connection", "upgrade"));
  EXPECT_FALSE(c.tem_token("Connection", "keep"));
  EXPECT_FALSE(c.tem_token("Connection", "x, close"));
  EXPECT_FALSE(c.tem_token("Upgrade", "close"));
}

TEST(Pedido, LinhasDeUmCampoFormamUmaLista) {
  Cabecalhos c;
  c.acrescenta("Transfer-Encoding", "chunked");
  c.acrescenta("X", "1");
  c.acrescenta("transfer-encoding", "identity ");
  EXPECT_EQ(c.lista("Transfer-Encoding"), "chunked, identity ");
  EXPECT_EQ(c.lista("x"), "1");
  EXPECT_FALSE(c.lista("Content-Length"));
}

TEST(Pedido, Http09NaoLeBlocoDeCabecalhos) {
  Leitor leitor = teste::leitor_de("GET /__down\r\nHost: x\r\n");
  const Leitura l = le_pedido(leitor);
  ASSERT_EQ(l.tipo, Leitura::Tipo::pedido);
  EXPECT_EQ(l.pedido.maior, 0u);
  EXPECT_EQ(l.pedido.menor, 9u);
  EXPECT_EQ(l.pedido.cabecalhos.quantos("Host"), 0u);
}

TEST(Pedido, VersaoComparaPorNumero) {
  Pedido p;
  p.maior = 1;
  p.menor = 10;
  EXPECT_TRUE(p.pelo_menos(1, 1));
  p.menor = 0;
  EXPECT_FALSE(p.pelo_menos(1, 1));
}

}  // namespace
}  // namespace servidor
