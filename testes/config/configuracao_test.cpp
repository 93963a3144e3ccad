/*
 * Checks which changes valida accepts on top of a base record and which message it gives for the
 * others, then tests swapping the shared record CFG while other threads read it. Each table row is
 * parsed from JSON text and run through one body, which looks at the returned variant: a string is
 * a refusal, a Configuracao is the merged record. The row groups cover integer limits, names, port
 * clashes and the order in which the checks report. The last test changes state shared by the
 * whole process and puts it back at the end.
 */
#include "servidor/config/configuracao.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

const Configuracao BASE{.nome = "Base"};  // ports 8787, 9000, 9001, 3478; 250 MB

// It repeats whole strings, not bytes: repete("é", 40) has 40 letters but 80 bytes in UTF-8, which
// the name rows rely on.
std::string repete(const std::string& s, int vezes) {
  std::string r;
  for (int i = 0; i < vezes; ++i) r += s;
  return r;
}

// The tests compare these messages in full, so a change of wording in valida must be made here
// too.
const std::string PORTA_HTTP = "portaHttp precisa ser um inteiro de 1024 a 65535";
const std::string PORTA_ECO = "portaEco precisa ser um inteiro de 1024 a 65535";
const std::string PORTA_FONTE = "portaFonte precisa ser um inteiro de 1024 a 65535";
const std::string TURN_PORTA = "turnPorta precisa ser um inteiro de 1024 a 65535";
const std::string MAX_MB = "maxMb precisa ser um inteiro de 1 a 1000";
const std::string NOME = "nome precisa ter de 1 a 40 caracteres";
const std::string NOME_LONGO =
    "nome longo demais para o anúncio na rede: use menos letras com acento";
const std::string MESMA_TCP = "HTTP e fonte TCP não podem usar a mesma porta";
const std::string MESMA_UDP = "o eco e o retransmissor (os dois UDP) não podem usar a mesma porta";

struct CasoValida {
  const char* descricao;
  std::string novo;      // JSON text of the change
  std::string erro;      // the message expected, or empty when the change passes
  std::string mudancas;  // when it passes: the members that differ from BASE
};

class Valida : public testing::TestWithParam<CasoValida> {};

TEST_P(Valida, Resultado) {
  const CasoValida& c = GetParam();
  const Validacao r = valida(Json::parse(c.novo), BASE);
  if (!c.erro.empty()) {
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_EQ(std::get<std::string>(r), c.erro);
    return;
  }
  // The text after << is evaluated only when the assertion fails, that is, when the variant does
  // hold a string; on the passing path that std::get would throw.
  ASSERT_TRUE(std::holds_alternative<Configuracao>(r)) << std::get<std::string>(r);
  Json esperado = para_json(BASE);
  esperado.update(Json::parse(c.mudancas));
  EXPECT_EQ(para_json(std::get<Configuracao>(r)), esperado);
}

// Both ends of a range are valid: 1024 and 65535 pass, 1023 and 65536 fail. The JSON number must
// also be written as an integer, so 8787.0 and 1e2 are refused although their values are whole.
// 18446744073709551615 is the largest unsigned 64-bit number and must be refused, not wrapped.
INSTANTIATE_TEST_SUITE_P(
    Inteiros, Valida,
    testing::Values(
        CasoValida{"vazio", "{}", "", "{}"},
        CasoValida{"porta_valida", R"({"portaHttp": 8080})", "", R"({"portaHttp": 8080})"},
        CasoValida{"limites_incluidos", R"({"portaHttp": 1024, "portaEco": 65535, "maxMb": 1})", "",
                   R"({"portaHttp": 1024, "portaEco": 65535, "maxMb": 1})"},
        CasoValida{"maxMb_1000", R"({"maxMb": 1000})", "", R"({"maxMb": 1000})"},
        CasoValida{"fracao", R"({"portaHttp": 8787.0})", PORTA_HTTP, ""},
        CasoValida{"booleano", R"({"portaHttp": true})", PORTA_HTTP, ""},
        CasoValida{"texto", R"({"portaHttp": "8787"})", PORTA_HTTP, ""},
        CasoValida{"nulo", R"({"portaHttp": null})", PORTA_HTTP, ""},
        CasoValida{"abaixo", R"({"portaHttp": 1023})", PORTA_HTTP, ""},
        CasoValida{"acima", R"({"portaHttp": 65536})", PORTA_HTTP, ""},
        CasoValida{"negativo", R"({"portaHttp": -8787})", PORTA_HTTP, ""},
        CasoValida{"alem_de_64_bits", R"({"portaHttp": 18446744073709551615})", PORTA_HTTP, ""},
        CasoValida{"expoente", R"({"maxMb": 1e2})", MAX_MB, ""},
        CasoValida{"expoente_grande", R"({"maxMb": 1e6})", MAX_MB, ""},
        CasoValida{"maxMb_0", R"({"maxMb": 0})", MAX_MB, ""},
        CasoValida{"maxMb_1001", R"({"maxMb": 1001})", MAX_MB, ""},
        CasoValida{"eco", R"({"portaEco": 80})", PORTA_ECO, ""},
        CasoValida{"fonte", R"({"portaFonte": [9001]})", PORTA_FONTE, ""},
        CasoValida{"turn", R"({"turnPorta": {}})", TURN_PORTA, ""}),
    [](const testing::TestParamInfo<CasoValida>& i) { return i.param.descricao; });

// Blanks at both ends, including U+00A0 and U+3000, go before the length is counted, so 40 letters
// between blanks pass. Two limits then apply: 40 characters, and the 63 bytes of a DNS label. With
// two-byte letters, 31 make 62 bytes and pass, while 32 make 64 and get the other message.
INSTANTIATE_TEST_SUITE_P(
    Nome, Valida,
    testing::Values(
        CasoValida{"aparado", R"({"nome": "  Sala  "})", "", R"({"nome": "Sala"})"},
        CasoValida{"aparado_unicode", "{\"nome\": \"\\u00a0\\tSala\\u3000\\n\"}", "",
                   R"({"nome": "Sala"})"},
        CasoValida{"tres_brancos", R"({"nome": "   "})", NOME, ""},
        CasoValida{"vazio", R"({"nome": ""})", NOME, ""},
        CasoValida{"numero", R"({"nome": 5})", NOME, ""},
        CasoValida{"nulo", R"({"nome": null})", NOME, ""},
        CasoValida{"quarenta", "{\"nome\": \"" + repete("a", 40) + "\"}", "",
                   "{\"nome\": \"" + repete("a", 40) + "\"}"},
        CasoValida{"quarenta_entre_brancos", "{\"nome\": \"  " + repete("a", 40) + "  \"}", "",
                   "{\"nome\": \"" + repete("a", 40) + "\"}"},
        CasoValida{"quarenta_e_um", "{\"nome\": \"" + repete("a", 41) + "\"}", NOME, ""},
        CasoValida{"quarenta_acentos", "{\"nome\": \"" + repete("é", 40) + "\"}", NOME_LONGO, ""},
        CasoValida{"trinta_e_dois_acentos", "{\"nome\": \"" + repete("é", 32) + "\"}", NOME_LONGO,
                   ""},
        CasoValida{"trinta_e_um_acentos", "{\"nome\": \"" + repete("é", 31) + "\"}", "",
                   "{\"nome\": \"" + repete("é", 31) + "\"}"}),
    [](const testing::TestParamInfo<CasoValida>& i) { return i.param.descricao; });

// Clashes are looked for in the merged record, not in the change alone: portaFonte 8787 meets the
// HTTP port of BASE, yet swapping the two ports in one change passes. Only ports of the same
// protocol clash, so the UDP echo may use the number of the TCP port.
INSTANTIATE_TEST_SUITE_P(
    Colisoes, Valida,
    testing::Values(
        CasoValida{"fonte_na_http", R"({"portaFonte": 8787})", MESMA_TCP, ""},
        CasoValida{"http_na_fonte", R"({"portaHttp": 9001})", MESMA_TCP, ""},
        CasoValida{"as_duas_novas", R"({"portaHttp": 9100, "portaFonte": 9100})", MESMA_TCP, ""},
        CasoValida{"troca_das_duas", R"({"portaHttp": 9001, "portaFonte": 8787})", "",
                   R"({"portaHttp": 9001, "portaFonte": 8787})"},
        CasoValida{"tcp_igual_a_udp", R"({"portaEco": 8787})", "", R"({"portaEco": 8787})"},
        CasoValida{"turn_no_eco", R"({"turnPorta": 9000})", MESMA_UDP, ""},
        CasoValida{"eco_no_turn", R"({"portaEco": 3478})", MESMA_UDP, ""}),
    [](const testing::TestParamInfo<CasoValida>& i) { return i.param.descricao; });

// Only the first error is reported, in an order that does not follow the JSON text: port limits,
// maxMb, name, TCP clash, UDP clash. The first row names "nome" first and still gets the maxMb
// message. Unknown members are ignored, and a value that is not an object changes nothing.
INSTANTIATE_TEST_SUITE_P(
    OrdemEOutros, Valida,
    testing::Values(
        CasoValida{"maxMb_antes_do_nome", R"({"nome": "", "maxMb": 0})", MAX_MB, ""},
        CasoValida{"ordem_dos_limites", R"({"maxMb": 0, "portaHttp": 1})", PORTA_HTTP, ""},
        CasoValida{"nome_antes_das_colisoes", R"({"portaFonte": 8787, "nome": ""})", NOME, ""},
        CasoValida{"tcp_antes_de_udp", R"({"turnPorta": 9000, "portaFonte": 8787})", MESMA_TCP, ""},
        CasoValida{"membro_a_mais", R"({"turnSenha": "x", "maxMb": 100})", "", R"({"maxMb": 100})"},
        CasoValida{"nao_objeto", "[1, 2]", "", "{}"}),
    [](const testing::TestParamInfo<CasoValida>& i) { return i.param.descricao; });

// Readers on other threads always see one whole record, never a mix of two.
TEST(ConfiguracaoEmVigor, LeitoresVeemUmRegistroInteiro) {
  // This is a copy, not a pointer, because it serves as the starting point of each new record and
  // is put back at the end.
  const Configuracao antes = *CFG.atual();
  std::atomic<bool> fim{false};
  std::atomic<int> misturas{0};
  auto leitor = [&] {
    while (!fim) {
      // The shared_ptr keeps this record alive while it is compared, even if CFG moves on to
      // another one meanwhile.
      const std::shared_ptr<const Configuracao> c = CFG.atual();
      // Each record written below has portaEco one above portaHttp, such as 2005 and 2006, so a
      // pair like 2006 and 2006 would betray a mix. The starting record need not follow that rule
      // and is excluded by the second condition.
      if (c->portaEco != c->portaHttp + 1 && *c != antes) ++misturas;
    }
  };
  std::thread a(leitor), b(leitor);
  for (int i = 0; i < 2000; ++i) {
    Configuracao nova = antes;
    nova.portaHttp = 2000 + i;
    nova.portaEco = 2001 + i;
    CFG.troca(nova);
  }
  // The readers loop until they see this flag, so it must be set before the joins or they would
  // never return.
  fim = true;
  a.join();
  b.join();
  EXPECT_EQ(misturas, 0);
  // EXPECT_EQ does not leave the test, so the original record is restored even after a failure and
  // later tests in the process find it.
  CFG.troca(antes);
}

}  // namespace
}  // namespace servidor
