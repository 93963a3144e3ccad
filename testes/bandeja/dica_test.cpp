// The notification-area tip, on both systems: whole when it fits, cut to the
// shell's field otherwise, never through a character.
#include "bandeja/dica.h"

#include <gtest/gtest.h>

#include "plataforma/utf16.h"

namespace teste {
namespace {

using bandeja::dica;
using bandeja::DICA_MAXIMA;

const std::u16string INICIO = u"Kestrom-Server · ";

TEST(Dica, CurtaVemInteira) {
  EXPECT_EQ(dica("No ar · 192.168.0.10 · Wi-Fi"), u"Kestrom-Server · No ar · 192.168.0.10 · Wi-Fi");
  EXPECT_EQ(dica("Sem rede"), u"Kestrom-Server · Sem rede");
  EXPECT_EQ(dica(""), u"Kestrom-Server · ");
}

TEST(Dica, LongaECortadaNoCampo) {
  struct Caso {
    const char* nome;
    std::string estado;
    std::size_t tamanho;  // UTF-16 units of the tip
  };
  const std::string acentos = "ação";  // 4 units, 6 bytes
  std::string varios;
  for (int i = 0; i < 40; ++i) varios += acentos;
  // The 127th unit would be the first half of U+1F4F6.
  const std::string ate_o_par = std::string(DICA_MAXIMA - INICIO.size() - 1, 'x') + "\U0001F4F6z";
  const std::string depois_do_par =
      std::string(DICA_MAXIMA - INICIO.size() - 2, 'x') + "\U0001F4F6z";
  const Caso casos[] = {
      {"111 letras", std::string(111, 'a'), DICA_MAXIMA},
      {"exatamente no limite", std::string(DICA_MAXIMA - INICIO.size(), 'b'), DICA_MAXIMA},
      {"um além do limite", std::string(DICA_MAXIMA - INICIO.size() + 1, 'c'), DICA_MAXIMA},
      {"acentos", varios, DICA_MAXIMA},
      {"par partido fica de fora", ate_o_par, DICA_MAXIMA - 1},
      {"par inteiro no fim", depois_do_par, DICA_MAXIMA},
  };
  for (const Caso& c : casos) {
    const std::u16string t = dica(c.estado);
    EXPECT_EQ(t.size(), c.tamanho) << c.nome;
    EXPECT_EQ(t.substr(0, INICIO.size()), INICIO) << c.nome;
    const std::u16string inteira = plataforma::utf16_de(plataforma::utf8_de(INICIO) + c.estado);
    EXPECT_EQ(inteira.substr(0, t.size()), t) << c.nome;
    EXPECT_FALSE(t.back() >= 0xD800 && t.back() <= 0xDBFF) << c.nome;
  }
}

}  // namespace
}  // namespace teste
