#include "servidor/rede/dns.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace rede::dns {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> valores,
                             std::string_view texto_no_fim = {}) {
  std::vector<std::byte> v;
  for (int x : valores) v.push_back(static_cast<std::byte>(x));
  for (char c : texto_no_fim) v.push_back(static_cast<std::byte>(c));
  return v;
}

void junta(std::vector<std::byte>& v, std::initializer_list<int> valores,
           std::string_view texto = {}) {
  const auto mais = bytes(valores, texto);
  v.insert(v.end(), mais.begin(), mais.end());
}

// One question (qd=1) or one answer (an=1) after the header.
std::vector<std::byte> com_pergunta(std::initializer_list<int> corpo, std::string_view texto = {}) {
  auto m = bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  junta(m, corpo, texto);
  return m;
}
std::vector<std::byte> com_registro(std::initializer_list<int> tipo_e_dados) {
  auto m = bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 'a', 0});
  junta(m, tipo_e_dados);
  return m;
}

// A service answer assembled by hand from RFC 1035 section 4.1: a shared PTR,
// a unique SRV and an additional unique A, every later name compressed.
std::vector<std::byte> resposta_montada_a_mao() {
  std::vector<std::byte> m = bytes({0x00, 0x00, 0x84, 0x00, 0, 0, 0, 2, 0, 0, 0, 1});
  junta(m, {8}, "_kestrom");  // offset 12
  junta(m, {4}, "_tcp");      // offset 21
  junta(m, {5}, "local");     // offset 26
  junta(m, {0, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x11, 0x94, 0x00, 0x07, 4},
        "Sala");  // label at 43
  junta(m, {0xC0, 0x0C});
  junta(m, {0xC0, 0x2B, 0x00, 0x21, 0x80, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x13});
  junta(m, {0x00, 0x00, 0x00, 0x00, 0x22, 0x53, 10}, "kestrom-PC");  // label at 68
  junta(m, {0xC0, 0x1A});
  junta(m,
        {0xC0, 0x44, 0x00, 0x01, 0x80, 0x01, 0x00, 0x00, 0x00, 0x78, 0x00, 0x04, 192, 168, 0, 20});
  return m;
}

Mensagem resposta_esperada() {
  const Nome tipo = {"_kestrom", "_tcp", "local"};
  const Nome instancia = {"Sala", "_kestrom", "_tcp", "local"};
  const Nome host = {"kestrom-PC", "local"};
  Mensagem m;
  m.flags = FLAG_RESPOSTA | FLAG_AUTORIDADE;
  m.respostas.push_back({tipo, TIPO_PTR, CLASSE_IN, false, 4500, Ptr{instancia}});
  m.respostas.push_back({instancia, TIPO_SRV, CLASSE_IN, true, 120, Srv{0, 0, 8787, host}});
  m.adicionais.push_back({host, TIPO_A, CLASSE_IN, true, 120, A{{192, 168, 0, 20}}});
  return m;
}

TEST(Dns, LeEEscreveAMensagemMontadaAMao) {
  const auto fio = resposta_montada_a_mao();
  const auto lida = le(fio);
  ASSERT_TRUE(lida);
  EXPECT_EQ(*lida, resposta_esperada());
  EXPECT_EQ(escreve(resposta_esperada()), fio);  // the same compression, byte for byte
}

TEST(Dns, QualquerCorteDaMensagemEDescartado) {
  const auto fio = resposta_montada_a_mao();
  for (std::size_t n = 0; n < fio.size(); ++n)
    EXPECT_FALSE(le(std::span(fio).first(n))) << "cortada em " << n;
}

TEST(Dns, BitsAltosDaClasseEIdaEVoltaDeTodosOsTipos) {
  Mensagem m;
  m.id = 0x1234;
  m.perguntas.push_back(
      {{"Sala 2.0", "_kestrom", "_tcp", "local"}, TIPO_QUALQUER, CLASSE_IN, true});
  m.autoridade.push_back(
      {{"h", "local"}, TIPO_TXT, CLASSE_IN, true, 4500, Txt{{"v=1", "", "nome=Sala"}}});
  m.adicionais.push_back({{"h", "local"},
                          TIPO_NSEC,
                          CLASSE_IN,
                          true,
                          120,
                          Nsec{{"h", "local"}, {TIPO_A, TIPO_NSEC, 300}}});
  m.adicionais.push_back({{"h", "local"}, 99, CLASSE_IN, false, 7, Bruto{bytes({1, 2, 3})}});
  const auto fio = escreve(m);
  // The QU bit sits at the top of the question's class: 0x8001 after the name's 30 bytes.
  EXPECT_EQ(fio[12 + 30 + 2], std::byte{0x80});
  EXPECT_EQ(le(fio), m);

  // The NSEC of a name with only A: window 0, one byte, bit 1 (RFC 6762 section 6.1).
  const Registro so_a{{"h", "local"}, TIPO_NSEC, CLASSE_IN,
                      true,           120,       Nsec{{"h", "local"}, {TIPO_A}}};
  EXPECT_EQ(dados_sem_compressao(so_a), bytes({1, 'h', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 1, 0x40}));
}

// python-zeroconf writes the window number and the bitmap length as 16-bit
// fields; read as RFC 4034 says, that is an empty window before the real one.
TEST(Dns, NsecComoOZeroconfEscreveDizSoA) {
  const auto lida = le(com_registro({0, 47, 0x80, 1, 0, 0, 0, 120, 0, 6, 0, 0, 0, 0, 1, 0x40}));
  ASSERT_TRUE(lida);
  EXPECT_EQ(std::get<Nsec>(lida->respostas.at(0).dados).tipos, std::vector<std::uint16_t>{TIPO_A});
}

TEST(Dns, NomesSemDiferencaDeCaixaERotulosComPonto) {
  EXPECT_EQ(nome_de("kestrom-PC.local."), (Nome{"kestrom-PC", "local"}));
  EXPECT_EQ(nome_de("local"), Nome{"local"});
  EXPECT_TRUE(mesmo_nome(nome_de("Kestrom-pc.LOCAL"), nome_de("kestrom-PC.local.")));
  EXPECT_FALSE(mesmo_nome(nome_de("a.local"), nome_de("a.b.local")));
  EXPECT_EQ(texto_de({"Sala 2.0", "local"}), "Sala 2.0.local.");
}

TEST(Dns, OQueOFioNaoComportaNaoEEscrito) {
  Mensagem m;
  m.perguntas.push_back({{std::string(64, 'a'), "local"}, TIPO_A});
  EXPECT_THROW(escreve(m), std::invalid_argument);
  m.perguntas = {{Nome(5, std::string(60, 'a')), TIPO_A}};  // 306 bytes
  EXPECT_THROW(escreve(m), std::invalid_argument);
  m.perguntas.clear();
  m.respostas.push_back({{"a"}, TIPO_TXT, CLASSE_IN, false, 1, Txt{{std::string(256, 'x')}}});
  EXPECT_THROW(escreve(m), std::invalid_argument);
}

TEST(Dns, MensagensMalformadasSaoDescartadas) {
  std::vector<std::byte> longo = com_pergunta({});
  for (int i = 0; i < 5; ++i) junta(longo, {60}, std::string(60, 'x'));
  junta(longo, {0, 0, 1, 0, 1});

  std::vector<std::byte> cadeia = com_pergunta({0, 0, 1, 0, 1});  // the root name at 12
  for (int i = 0; i < 40; ++i) {
    const int anterior = i == 0 ? 12 : static_cast<int>(cadeia.size()) - 6;
    junta(cadeia, {0xC0 | (anterior >> 8), anterior & 0xFF, 0, 1, 0, 1});
  }
  cadeia[5] = std::byte{41};

  const struct {
    const char* caso;
    std::vector<std::byte> fio;
  } casos[] = {
      {"cabeçalho curto", bytes({0, 0, 0})},
      {"ponteiro para si mesmo", com_pergunta({0xC0, 12, 0, 1, 0, 1})},
      {"dois ponteiros em laço", com_pergunta({0xC0, 14, 0xC0, 12, 0, 1})},
      {"ponteiro além do fim", com_pergunta({0xC0, 0xFF, 0, 1, 0, 1})},
      {"ponteiro pela metade", com_pergunta({0xC0})},
      {"rótulo de tipo reservado", com_pergunta({0x41, 'a', 0, 0, 1, 0, 1})},
      {"rótulo além do fim", com_pergunta({5, 'a', 'b'})},
      {"nome com mais de 255 bytes", longo},
      {"cadeia de ponteiros longa demais", cadeia},
      {"contagem maior que o conteúdo", bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0})},
      {"dados além do fim", com_registro({0, 1, 0, 1, 0, 0, 0, 1, 0, 16, 1, 2, 3, 4})},
      {"A com 3 bytes", com_registro({0, 1, 0, 1, 0, 0, 0, 1, 0, 3, 1, 2, 3})},
      {"SRV sem o alvo", com_registro({0, 33, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0})},
      {"texto TXT além dos dados",
       com_registro({0, 16, 0, 1, 0, 0, 0, 1, 0, 3, 5, 'a', 'b', 0, 0})},
      {"PTR que não enche os dados",
       com_registro({0, 12, 0, 1, 0, 0, 0, 1, 0, 5, 1, 'b', 0, 7, 7})},
      {"PTR cujo nome passa dos dados", com_registro({0, 12, 0, 1, 0, 0, 0, 1, 0, 1, 1, 'b', 0})},
      {"NSEC com janela de 33 bytes", com_registro({0, 47, 0, 1, 0, 0, 0, 1, 0, 3, 0, 0, 33})},
  };
  for (const auto& c : casos) EXPECT_FALSE(le(c.fio)) << c.caso;
}

}  // namespace
}  // namespace rede::dns
