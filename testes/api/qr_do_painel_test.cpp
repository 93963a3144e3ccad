#include "servidor/api/qr_do_painel.h"

#include <gtest/gtest.h>

namespace servidor {
namespace {

TEST(QrDoPainel, LugarDoEnderecoConferidoComoODigitado) {
  const struct {
    std::string consulta;
    std::optional<std::string> lugar;  // none: refused
  } casos[] = {
      {"", ""},
      {"t=123", ""},
      {"lugar=Quarto%202", "Quarto 2"},
      {"t=9&lugar=+Sala+de+estar+", "Sala de estar"},
      {"lugar=Escrit%C3%B3rio", "Escritório"},
      {"lugar=T%C3%A9rreo%0Afundos", std::nullopt},
      {"lugar=Sala%09", "Sala"},
      {"lugar=a%0", std::nullopt},
      {"lugar=%ZZ", std::nullopt},
      {"lugar=%C3", std::nullopt},
      {"lugar=" + std::string(41, 'x'), std::nullopt},
      {"lugar=%3Cb%3E", "<b>"},  // text, never markup: the drawing escapes it
  };
  for (const auto& c : casos) {
    std::string lugar = "antes";
    const auto erro = lugar_da_consulta(c.consulta, lugar);
    EXPECT_EQ(erro.has_value(), !c.lugar.has_value()) << c.consulta;
    if (c.lugar) {
      EXPECT_EQ(lugar, *c.lugar) << c.consulta;
    }
  }
  std::string lugar;
  EXPECT_EQ(lugar_da_consulta("lugar=a%0", lugar),
            "lugar mal codificado no endereço: cada % vem com dois dígitos hexadecimais");
}

TEST(QrDoPainel, LegendaSobOCodigoEscapada) {
  const std::string qr =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"150\" height=\"150\" viewBox=\"0 0 150 "
      "150\" shape-rendering=\"crispEdges\"><path fill=\"#000\" d=\"M12 12h6v6h-6z\"/></svg>\n";
  const std::string svg = com_legenda(qr, "http://10.0.0.1:8787/?a=<&>");
  EXPECT_EQ(
      svg.substr(0, 82),
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"239\" height=\"176\" viewBox=\"0 0 239 ");
  EXPECT_NE(svg.find("<svg x=\"44\" y=\"0\" xmlns="), std::string::npos) << svg;
  EXPECT_NE(svg.find(">http://10.0.0.1:8787/?a=&lt;&amp;&gt;</text></svg>\n"), std::string::npos)
      << svg;
  EXPECT_EQ(svg.find("<&>"), std::string::npos);
}

}  // namespace
}  // namespace servidor
