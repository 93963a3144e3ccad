#include "servidor/http/resposta.h"

#include <gtest/gtest.h>

namespace servidor {
namespace {

TEST(Resposta, DataNoFormatoFixo) {
  EXPECT_EQ(data_http(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(data_http(0), "Thu, 01 Jan 1970 00:00:00 GMT");
}

TEST(Resposta, DuracaoComPisoEDuasCasas) {
  EXPECT_EQ(duracao_em_ms(0), "0.02");
  EXPECT_EQ(duracao_em_ms(0.000001), "0.02");
  EXPECT_EQ(duracao_em_ms(0.00137), "1.37");
  EXPECT_EQ(duracao_em_ms(2.5), "2500.00");
}

TEST(Resposta, PaginaDeErroEscapadaEFechando) {
  const std::string r = resposta_de_erro(400, "Bad request syntax ('<a&b>')", "", false);
  EXPECT_EQ(r.rfind("HTTP/1.1 400 Bad request syntax ('<a&b>')\r\nServer: kestrom \r\nDate: ", 0),
            0u);
  EXPECT_NE(
      r.find("\r\nConnection: close\r\nContent-Type: text/html;charset=utf-8\r\nContent-Length: "),
      std::string::npos);
  EXPECT_NE(r.find("<p>Message: Bad request syntax ('&lt;a&amp;b&gt;').</p>"), std::string::npos);
  EXPECT_NE(
      r.find("<p>Error code explanation: 400 - Bad request syntax or unsupported method.</p>"),
      std::string::npos);
  const std::size_t corpo = r.find("\r\n\r\n") + 4;
  const std::size_t cl = r.find("Content-Length: ") + 16;
  EXPECT_EQ(std::to_string(r.size() - corpo), r.substr(cl, r.find("\r\n", cl) - cl));
}

TEST(Resposta, HeadSoDeclaraOTamanho) {
  const std::string com = resposta_de_erro(501, "Unsupported method ('HEAD')", "", false);
  const std::string sem = resposta_de_erro(501, "Unsupported method ('HEAD')", "", true);
  EXPECT_EQ(com.substr(0, sem.size()), sem);
  EXPECT_EQ(sem.substr(sem.size() - 4), "\r\n\r\n");
  EXPECT_NE(sem.find("Content-Length: "), std::string::npos);
}

TEST(Resposta, Latin1DoPedidoViraUtf8NaPagina) {
  const std::string r = resposta_de_erro(404, "", "", false);
  EXPECT_NE(r.find("<p>Message: Not Found.</p>"), std::string::npos);
  const std::string l = resposta_de_erro(400, "x\xe9", "", false);
  EXPECT_NE(l.find("<p>Message: x\xc3\xa9.</p>"), std::string::npos);
}

}  // namespace
}  // namespace servidor
