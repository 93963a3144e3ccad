#include "servidor/http/alvo.h"

#include <gtest/gtest.h>

namespace servidor {
namespace {

TEST(Alvo, CaminhoRoteado) {
  const struct {
    const char* alvo;
    const char* caminho;
    const char* consulta;
  } casos[] = {
      {"/__down?bytes=10", "/__down", "bytes=10"},
      {"/__down#x?bytes=10", "/__down", ""},
      {"/__down?bytes=1#frag", "/__down", "bytes=1"},
      {"/__down;p=1?bytes=2", "/__down", "bytes=2"},
      {"/a;b/__down", "/a;b/__down", ""},
      {"http://192.168.1.10:8787/__down?bytes=10", "/__down", "bytes=10"},
      {"http://192.168.1.10:8787", "", ""},
      {"//__down", "/__down", ""},
      {"///x//__up", "/x//__up", ""},
      {"/API/estado", "/API/estado", ""},
      {"/__down/", "/__down/", ""},
  };
  for (const auto& c : casos) {
    const Alvo a = separa_alvo(c.alvo);
    EXPECT_EQ(a.caminho, c.caminho) << c.alvo;
    EXPECT_EQ(a.consulta, c.consulta) << c.alvo;
  }
}

TEST(Alvo, Parametro) {
  EXPECT_EQ(parametro("bytes=10", "bytes"), "10");
  EXPECT_EQ(parametro("bytes=&bytes=7", "bytes"), "7");
  EXPECT_EQ(parametro("measId=1&bytes=%32%30&during=x", "bytes"), "20");
  EXPECT_EQ(parametro("b%79tes=+5+", "bytes"), " 5 ");
  EXPECT_EQ(parametro("bytes", "bytes"), std::nullopt);
  EXPECT_EQ(parametro("bytes=", "bytes"), std::nullopt);
  EXPECT_EQ(parametro("bytes=%zz", "bytes"), "%zz");
  EXPECT_EQ(parametro("", "bytes"), std::nullopt);
}

TEST(Alvo, InteiroDecimal) {
  EXPECT_EQ(inteiro_decimal("250000000"), 250000000);
  EXPECT_EQ(inteiro_decimal(" +12 "), 12);
  EXPECT_EQ(inteiro_decimal("-1"), -1);
  for (const char* ruim :
       {"", " ", "abc", "1e6", "1.0", "0x10", "1 2", "+", "99999999999999999999"})
    EXPECT_EQ(inteiro_decimal(ruim), std::nullopt) << ruim;
}

}  // namespace
}  // namespace servidor
