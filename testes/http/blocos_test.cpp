#include "servidor/http/blocos.h"

#include <gtest/gtest.h>

#include "servidor/memoria.h"

namespace servidor {
namespace {

struct Caso {
  const char* nome;
  std::string corpo;
  std::optional<std::uint64_t> contado;  // nothing: framing error
};

class Blocos : public ::testing::TestWithParam<Caso> {};

TEST_P(Blocos, ContaOuRecusa) {
  // Every cut of the input gives the same answer.
  for (std::size_t pedaco : {1u, 2u, 3u, 1u << 20}) {
    Leitor leitor = teste::leitor_de(GetParam().corpo, pedaco);
    EXPECT_EQ(descarta_blocos(leitor), GetParam().contado)
        << GetParam().nome << " pedaço " << pedaco;
  }
}

const std::string LINHA_1025 = "5" + std::string(1022, ' ') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Tabela, Blocos,
    ::testing::Values(Caso{"extensao_e_trailer",
                           "5;ext=1\r\nabcde\r\n3\r\nxyz\r\n0\r\nTrailer: 1\r\n\r\n", 8},
                      Caso{"lf_sozinho_nas_linhas", "5\nabcde\r\n0\n\n", 5},
                      Caso{"hex_maiusculo_e_brancos", " A \r\n0123456789\r\n0\r\n\r\n", 10},
                      Caso{"vazio", "0\r\n\r\n", 0},
                      Caso{"linha_de_1024",
                           std::string("5") + std::string(1021, ' ') + "\r\nabcde\r\n0\r\n\r\n", 5},
                      Caso{"linha_de_1025", LINHA_1025 + "abcde\r\n0\r\n\r\n", std::nullopt},
                      Caso{"dado_seguido_de_lf", "5\r\nabcde\n0\r\n\r\n", std::nullopt},
                      Caso{"dado_curto", "5\r\nabc", std::nullopt},
                      Caso{"nao_hex", "g\r\n", std::nullopt},
                      Caso{"sinal", "+5\r\nabcde\r\n0\r\n\r\n", std::nullopt},
                      Caso{"prefixo_0x", "0x5\r\nabcde\r\n0\r\n\r\n", std::nullopt},
                      Caso{"sem_tamanho", "\r\n", std::nullopt},
                      Caso{"linha_cortada_pelo_fim", "5", std::nullopt},
                      Caso{"trailer_cortado", "0\r\nX: 1", std::nullopt},
                      Caso{"sem_linha_final", "0\r\n", std::nullopt},
                      Caso{"tamanho_enorme", "ffffffffffffffff\r\n", std::nullopt},
                      // Leading zeros are digits: the value is what is limited.
                      Caso{"zeros_a_esquerda", "0000000000000005\r\nabcde\r\n000\r\n\r\n", 5},
                      Caso{"mil_zeros", std::string(1000, '0') + "3\r\nabc\r\n0\r\n\r\n", 3},
                      Caso{"dois_a_sexagesima", "1000000000000000\r\n", std::nullopt},
                      Caso{"zeros_antes_do_enorme", "0001000000000000000\r\n", std::nullopt}),
    [](const auto& i) { return std::string(i.param.nome); });

TEST(Blocos, ParaDepoisDoTrailerEDeixaOResto) {
  Leitor leitor = teste::leitor_de("1\r\nx\r\n0\r\n\r\nGET");
  EXPECT_EQ(descarta_blocos(leitor), 1u);
  std::string resto;
  ASSERT_TRUE(leitor.le_exatos(3, resto));
  EXPECT_EQ(resto, "GET");
}

}  // namespace
}  // namespace servidor
