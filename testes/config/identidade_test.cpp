#include "servidor/config/identidade.h"

#include <gtest/gtest.h>

#include <string>

namespace servidor {
namespace {

std::string repete(const std::string& s, int vezes) {
  std::string r;
  for (int i = 0; i < vezes; ++i) r += s;
  return r;
}

struct CasoDeNome {
  const char* descricao;
  std::string computador;
  std::string padrao;
  std::string host;
};

class Nomes : public testing::TestWithParam<CasoDeNome> {};

TEST_P(Nomes, PadraoEHost) {
  const CasoDeNome& c = GetParam();
  EXPECT_EQ(nome_padrao(c.computador), c.padrao);
  EXPECT_EQ(nome_do_host(c.computador), c.host);
}

const std::string TRINTA = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";

INSTANTIATE_TEST_SUITE_P(
    Casos, Nomes,
    testing::Values(
        CasoDeNome{"comum", "ESCRITORIO-2", "Kestrom-Server ESCRITORIO-2",
                   "kestrom-ESCRITORIO-2.local."},
        // 15 + 25 = 40 characters; the label is 8 + 30 = 38 bytes.
        CasoDeNome{"trinta_letras", TRINTA, "Kestrom-Server " + TRINTA.substr(0, 25),
                   "kestrom-" + TRINTA + ".local."},
        // Bytes 60 to 62 of the label are "-", byte 63 opens a two-byte letter.
        CasoDeNome{"corte_dentro_da_letra_e_hifens", repete("a", 51) + "---\xC3\xA9xyz",
                   "Kestrom-Server " + repete("a", 25), "kestrom-" + repete("a", 51) + ".local."},
        CasoDeNome{"letra_que_termina_no_byte_63", repete("a", 53) + "\xC3\xA9" + "b",
                   "Kestrom-Server " + repete("a", 25),
                   "kestrom-" + repete("a", 53) + "\xC3\xA9" + ".local."},
        // The 40th character is a blank: it goes, and the name has 39.
        CasoDeNome{"branco_no_corte", repete("A", 24) + " X", "Kestrom-Server " + repete("A", 24),
                   "kestrom-" + repete("A", 24) + " X.local."},
        // 25 two-byte letters would make 65 bytes: the name stops within one
        // DNS label, as the name check of a change demands.
        CasoDeNome{"acentos_contam_letras_e_bytes", repete("\xC3\x89", 30),
                   "Kestrom-Server " + repete("\xC3\x89", 24),
                   "kestrom-" + repete("\xC3\x89", 27) + ".local."},
        CasoDeNome{"sem_nome", "", "Kestrom-Server", "kestrom.local."},
        CasoDeNome{"caixa_mantida", "mesa", "Kestrom-Server mesa", "kestrom-mesa.local."}),
    [](const testing::TestParamInfo<CasoDeNome>& i) { return i.param.descricao; });

TEST(Computador, NomeCurtoSemDominio) { EXPECT_EQ(COMPUTADOR().find('.'), std::string::npos); }

}  // namespace
}  // namespace servidor
