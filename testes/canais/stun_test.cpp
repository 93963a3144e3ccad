#include "servidor/canais/stun.h"

#include <gtest/gtest.h>

#include "apoio/cliente_turn.h"
#include "apoio/hex.h"

namespace canais {
namespace {

using teste::hex;
using teste::mensagem;
using teste::valor;

const Transacao TID{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

Credencial credencial() {
  return {"kestrom", "kestrom", "0123456789abcdef", chave_de("kestrom", "kestrom", "senha")};
}

Bytes texto(std::string_view t) { return {t.begin(), t.end()}; }

// A message header of `tipo` with the right cookie, length counting
// `corpo`, and TID, followed by `corpo`.
Bytes com_cabecalho(std::uint16_t tipo, const Bytes& corpo) {
  Bytes m;
  poe_16(m, tipo);
  poe_16(m, static_cast<std::uint16_t>(corpo.size()));
  poe_32(m, MAGIC);
  m.insert(m.end(), TID.begin(), TID.end());
  m.insert(m.end(), corpo.begin(), corpo.end());
  return m;
}

// `d` with its length field set to `comprimento`.
Bytes declarando(Bytes d, std::size_t comprimento) {
  d[2] = static_cast<std::uint8_t>(comprimento >> 8);
  d[3] = static_cast<std::uint8_t>(comprimento);
  return d;
}

TEST(Stun, DescartaOQueNaoEMensagem) {
  const Bytes boa = com_cabecalho(0x0001, {});
  Bytes cookie_errado = boa;
  cookie_errado[4] ^= 1;
  Bytes bits_altos = boa;
  bits_altos[0] = 0x80;
  // A message is what its length declares: an attribute that does not fit
  // inside it makes it malformed, whatever the datagram holds after it.
  Bytes transporte_depois = com_cabecalho(0x0003, hex("0019 0004 11000000"));
  transporte_depois = declarando(transporte_depois, 4);
  const struct {
    const char* nome;
    Bytes d;
  } casos[] = {
      {"vazio", {}},
      {"19 bytes", Bytes(boa.begin(), boa.end() - 1)},
      {"cookie errado", cookie_errado},
      {"dois bits altos 10", bits_altos},
      {"comprimento além do fim", declarando(boa, 4)},
      {"comprimento que não é múltiplo de 4",
       declarando(com_cabecalho(0x0001, hex("0006 0001 61 000000")), 7)},
      {"valor de REQUESTED-TRANSPORT depois do comprimento", transporte_depois},
      {"valor maior que o resto da mensagem", com_cabecalho(0x0001, hex("0013 0064 01020304"))},
      {"segundo atributo além do comprimento",
       declarando(com_cabecalho(0x0001, hex("0006 0001 61 000000 0015 0004 61626364")), 12)},
      {"ChannelData sem cabeçalho inteiro", {0x40, 0x00, 0x00}},
  };
  for (const auto& c : casos)
    EXPECT_TRUE(std::holds_alternative<Descartado>(analisa(c.d))) << c.nome;
}

TEST(Stun, VinteBytesSaoUmaMensagemSemAtributos) {
  const Bytes d = com_cabecalho(0x0001, {});
  const Mensagem m = mensagem(d);
  EXPECT_EQ(m.metodo, BINDING);
  EXPECT_EQ(m.classe, C_PEDIDO);
  EXPECT_EQ(m.tid, TID);
  EXPECT_TRUE(m.atributos.empty());
}

TEST(Stun, MetodoEClasseSaemDoTipo) {
  const struct {
    std::uint16_t tipo, metodo, classe;
  } casos[] = {
      {0x0003, ALLOCATE, C_PEDIDO}, {0x0016, SEND, C_INDICACAO}, {0x0017, DATA, C_INDICACAO},
      {0x0104, REFRESH, C_SUCESSO}, {0x0119, CANAL, C_ERRO},     {0x0008, PERMISSAO, C_PEDIDO},
  };
  for (const auto& c : casos) {
    const Bytes d = com_cabecalho(c.tipo, {});
    const Mensagem m = mensagem(d);
    EXPECT_EQ(m.metodo, c.metodo) << std::hex << c.tipo;
    EXPECT_EQ(m.classe, c.classe) << std::hex << c.tipo;
  }
}

TEST(Stun, BytesDepoisDoComprimentoDeclaradoNaoContam) {
  Bytes d = com_cabecalho(0x0001, hex("0006 0001 61 000000"));
  const Bytes sobra = hex("0015 0000");  // a NONCE after the declared end
  d.insert(d.end(), sobra.begin(), sobra.end());
  const Mensagem m = mensagem(d);
  EXPECT_EQ(valor(m, A_USUARIO), texto("a"));
  EXPECT_EQ(m.atributo(A_NONCE), nullptr);
}

TEST(Stun, EnchimentoDeAtributosDeComprimento3E0) {
  // Length 3 takes 8 bytes (one padding byte), length 0 takes 4.
  const Bytes d = com_cabecalho(0x0001, hex("0014 0003 616263 00"
                                            "0015 0000"
                                            "0006 0002 6869 0000"));
  const Mensagem m = mensagem(d);
  ASSERT_EQ(m.atributos.size(), 3u);
  EXPECT_EQ(m.atributo(A_REALM)->posicao, 20u);
  EXPECT_EQ(valor(m, A_REALM), texto("abc"));
  EXPECT_EQ(m.atributo(A_NONCE)->posicao, 28u);
  EXPECT_TRUE(m.atributo(A_NONCE)->valor.empty());
  EXPECT_EQ(m.atributo(A_USUARIO)->posicao, 32u);
  EXPECT_EQ(valor(m, A_USUARIO), texto("hi"));
}

TEST(Stun, OPrimeiroAtributoDeCadaTipoVale) {
  const Bytes d = com_cabecalho(0x0001, hex("0006 0001 61 000000"
                                            "0006 0001 62 000000"));
  const Mensagem m = mensagem(d);
  EXPECT_EQ(valor(m, A_USUARIO), texto("a"));
  EXPECT_EQ(m.atributo(A_USUARIO)->posicao, 20u);
}

TEST(Stun, DadosDeCanal) {
  const struct {
    const char* nome;
    Bytes d;
    std::uint16_t numero;
    Bytes dados;
  } casos[] = {
      {"enchimento fica de fora", hex("4001 0003 616263 00"), 0x4001, texto("abc")},
      {"cortado no fim do datagrama", hex("7fff 0010 6162"), 0x7fff, texto("ab")},
      {"sem dados", hex("4000 0000"), 0x4000, {}},
  };
  for (const auto& c : casos) {
    const Datagrama r = analisa(c.d);
    ASSERT_TRUE(std::holds_alternative<DadosDeCanal>(r)) << c.nome;
    const DadosDeCanal& dc = std::get<DadosDeCanal>(r);
    EXPECT_EQ(dc.numero, c.numero) << c.nome;
    EXPECT_EQ(Bytes(dc.dados.begin(), dc.dados.end()), c.dados) << c.nome;
  }
  EXPECT_EQ(dados_de_canal(0x4001, texto("abcde")), hex("4001 0005 6162636465 000000"));
  EXPECT_EQ(dados_de_canal(0x4fff, texto("abcd")), hex("4fff 0004 61626364"));
}

TEST(Stun, EnderecoXor) {
  EXPECT_EQ(_xor_endereco("192.168.1.20", 50000), hex("0001 E242 E1BAA556"));
  const auto lido = _le_endereco(hex("0001 E242 E1BAA556"));
  ASSERT_TRUE(lido);
  EXPECT_EQ(*lido, (plataforma::Transporte{"192.168.1.20", 50000}));
  // The first byte and anything after the eighth are not looked at.
  EXPECT_EQ(_le_endereco(hex("ff01 E242 E1BAA556 9999")), lido);
  EXPECT_FALSE(_le_endereco(hex("0002 E242 E1BAA556")));  // IPv6
  EXPECT_FALSE(_le_endereco(hex("0001 E242 E1BAA5")));
  EXPECT_THROW(_xor_endereco("192.168.1", 1), std::invalid_argument);
}

TEST(Stun, RespostaDeBindingSoComEnderecoVistoEImpressao) {
  const Bytes r =
      _responde(BINDING, TID, {{A_VISTO, _xor_endereco("192.168.1.20", 50000)}}, std::nullopt);
  ASSERT_EQ(r.size(), 40u);
  EXPECT_EQ(Bytes(r.begin(), r.begin() + 4), hex("0101 0014"));
  EXPECT_EQ(Bytes(r.begin() + 20, r.begin() + 32), hex("0020 0008 0001 E242 E1BAA556"));
  EXPECT_EQ(Bytes(r.begin() + 32, r.begin() + 36), hex("8028 0004"));
  EXPECT_EQ(le_32(r, 36), impressao(Vista(r).first(32)));
}

TEST(Stun, DesafioSemIntegridadeEOutrosErrosAssinados) {
  const Credencial c = credencial();
  const Bytes d401 = _erro(ALLOCATE, TID, 401, "Unauthorized", c, true);
  const Mensagem desafio = mensagem(d401);
  EXPECT_EQ(desafio.classe, C_ERRO);
  EXPECT_EQ(desafio.metodo, ALLOCATE);
  EXPECT_EQ(valor(desafio, A_ERRO), hex("0000 0401 556e617574686f72697a6564"));
  EXPECT_EQ(valor(desafio, A_REALM), texto("kestrom"));
  EXPECT_EQ(valor(desafio, A_NONCE), texto("0123456789abcdef"));
  EXPECT_EQ(desafio.atributo(A_INTEGRIDADE), nullptr);
  ASSERT_NE(desafio.atributo(A_IMPRESSAO), nullptr);

  const Bytes d = _erro(REFRESH, TID, 437, "Allocation Mismatch", c, false);
  const Mensagem m = mensagem(d);
  Bytes erro_437{0, 0, 4, 37};
  const Bytes frase = texto("Allocation Mismatch");
  erro_437.insert(erro_437.end(), frase.begin(), frase.end());
  EXPECT_EQ(valor(m, A_ERRO), erro_437);
  EXPECT_EQ(m.atributo(A_REALM), nullptr);
  ASSERT_NE(m.atributo(A_INTEGRIDADE), nullptr);
  EXPECT_EQ(m.atributo(A_IMPRESSAO)->posicao, m.atributo(A_INTEGRIDADE)->posicao + 24);
  EXPECT_TRUE(integridade_confere(d, m, c.chave));
}

// What a client sends: the credential, then MESSAGE-INTEGRITY and
// FINGERPRINT, as browsers do.
Bytes pedido_assinado(const Credencial& c, std::string_view usuario, std::string_view nonce,
                      const plataforma::Md5& chave) {
  return _monta(ALLOCATE, TID,
                {{A_TRANSPORTE, hex("11000000")},
                 {A_USUARIO, texto(usuario)},
                 {A_REALM, texto(c.realm)},
                 {A_NONCE, texto(nonce)}},
                chave);
}

TEST(Stun, AutenticadoComIntegridadeSeguidaDeImpressao) {
  const Credencial c = credencial();
  const Bytes d = pedido_assinado(c, c.usuario, c.nonce, c.chave);
  const Mensagem m = mensagem(d);
  ASSERT_NE(m.atributo(A_IMPRESSAO), nullptr);
  EXPECT_TRUE(_autenticado(d, m, c));

  const struct {
    const char* nome;
    Bytes d;
  } recusados[] = {
      {"senha errada", pedido_assinado(c, c.usuario, c.nonce, chave_de("kestrom", "kestrom", "x"))},
      {"outro usuário", pedido_assinado(c, "kestron", c.nonce, c.chave)},
      {"nonce de outro retransmissor", pedido_assinado(c, c.usuario, "fedcba9876543210", c.chave)},
      {"sem integridade",
       _monta(ALLOCATE, TID, {{A_USUARIO, texto(c.usuario)}, {A_NONCE, texto(c.nonce)}},
              std::nullopt)},
  };
  for (const auto& r : recusados) EXPECT_FALSE(_autenticado(r.d, mensagem(r.d), c)) << r.nome;

  Bytes alterado = d;
  alterado[25] ^= 1;  // inside REQUESTED-TRANSPORT, covered by the MAC
  EXPECT_FALSE(_autenticado(alterado, mensagem(alterado), c));
}

TEST(Stun, OPrimeiroUsuarioEOQueSeCompara) {
  const Credencial c = credencial();
  const auto com_dois = [&](std::string_view primeiro, std::string_view segundo) {
    return _monta(
        ALLOCATE, TID,
        {{A_USUARIO, texto(primeiro)}, {A_USUARIO, texto(segundo)}, {A_NONCE, texto(c.nonce)}},
        c.chave);
  };
  const Bytes bom = com_dois("kestrom", "outro"), ruim = com_dois("outro", "kestrom");
  EXPECT_TRUE(_autenticado(bom, mensagem(bom), c));
  EXPECT_FALSE(_autenticado(ruim, mensagem(ruim), c));
}

TEST(Stun, IntegridadeDeOutroTamanhoNuncaConfere) {
  const Credencial c = credencial();
  const Bytes d = pedido_assinado(c, c.usuario, c.nonce, c.chave);
  const std::size_t p = mensagem(d).atributo(A_INTEGRIDADE)->posicao;
  // The same MAC bytes, declared one shorter (19) or one longer (21, with
  // padding after it).
  for (const std::size_t tamanho : {19u, 21u}) {
    Bytes e(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(p) + 4 + 20);
    e[p + 3] = static_cast<std::uint8_t>(tamanho);
    if (tamanho == 21) e.insert(e.end(), 4, 0);
    e = declarando(e, e.size() - 20);
    EXPECT_FALSE(_autenticado(e, mensagem(e), c)) << tamanho;
  }
}

TEST(Stun, IntegridadeDepoisDoComprimentoNaoAutentica) {
  const Credencial c = credencial();
  const Bytes d = pedido_assinado(c, c.usuario, c.nonce, c.chave);
  const std::size_t p = mensagem(d).atributo(A_INTEGRIDADE)->posicao;
  // The whole signed request, FINGERPRINT aside, with a length that ends
  // at MESSAGE-INTEGRITY's header: its HMAC lies outside the message.
  const Bytes fora = declarando(Bytes(d.begin(), d.end() - 8), p + 4 - 20);
  EXPECT_TRUE(std::holds_alternative<Descartado>(analisa(fora)));
}

// RFC 5769 §2.1: a request with a short-term credential, padded with blanks.
const Bytes PEDIDO_5769 =
    hex("00 01 00 58 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
        "80 22 00 10 53 54 55 4e 20 74 65 73 74 20 63 6c 69 65 6e 74"
        "00 24 00 04 6e 00 01 ff"
        "80 29 00 08 93 2f f9 b1 51 26 3b 36"
        "00 06 00 09 65 76 74 6a 3a 68 36 76 59 20 20 20"
        "00 08 00 14 9a ea a7 0c bf d8 cb 56 78 1e f2 b5 b2 d3 f2 49 c1 b5 71 a2"
        "80 28 00 04 e5 7a 3b cf");
// RFC 5769 §2.2 and §2.3: responses with an IPv4 and an IPv6 mapped address.
const Bytes RESPOSTA_IPV4_5769 =
    hex("01 01 00 3c 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
        "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
        "00 20 00 08 00 01 a1 47 e1 12 a6 43"
        "00 08 00 14 2b 91 f5 99 fd 9e 90 c3 8c 74 89 f9 2a f9 ba 53 f0 6b e7 d7"
        "80 28 00 04 c0 7d 4c 96");
const Bytes RESPOSTA_IPV6_5769 =
    hex("01 01 00 48 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae"
        "80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20"
        "00 20 00 14 00 02 a1 47 01 13 a9 fa a5 d3 f1 79 bc 25 f4 b5 be d2 b9 d9"
        "00 08 00 14 a3 82 95 4e 4b e6 7b f1 17 84 c9 7c 82 92 c2 75 bf e3 ed 41"
        "80 28 00 04 c8 fb 0b 4c");
// RFC 5769 §2.4: a request with the long-term credential, no FINGERPRINT.
const Bytes PEDIDO_LONGO_5769 =
    hex("00 01 00 60 21 12 a4 42 78 ad 34 33 c6 ad 72 c0 29 da 41 2e"
        "00 06 00 12 e3 83 9e e3 83 88 e3 83 aa e3 83 83 e3 82 af e3 82 b9 00 00"
        "00 15 00 1c 66 2f 2f 34 39 39 6b 39 35 34 64 36 4f 4c 33 34 6f 4c 39 46"
        "53 54 76 79 36 34 73 41"
        "00 14 00 0b 65 78 61 6d 70 6c 65 2e 6f 72 67 00"
        "00 08 00 14 f6 70 24 65 6d d6 4a 3e 02 b8 e0 71 2e 85 c9 a2 8c a8 96 66");

TEST(Stun, VetoresDaRfc5769) {
  const Bytes senha_curta = texto("VOkJxbRl1RmTxUk/WvJxBt");
  for (const Bytes* d : {&PEDIDO_5769, &RESPOSTA_IPV4_5769, &RESPOSTA_IPV6_5769}) {
    const Mensagem m = mensagem(*d);
    EXPECT_TRUE(integridade_confere(*d, m, senha_curta));
    EXPECT_FALSE(integridade_confere(*d, m, texto("outra")));
    const Atributo* f = m.atributo(A_IMPRESSAO);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(le_32(f->valor, 0), impressao(Vista(*d).first(f->posicao)));
  }
  EXPECT_EQ(valor(mensagem(PEDIDO_5769), A_USUARIO), texto("evtj:h6vY"));
  EXPECT_EQ(_le_endereco(mensagem(RESPOSTA_IPV4_5769).atributo(A_VISTO)->valor),
            (plataforma::Transporte{"192.0.2.1", 32853}));
  EXPECT_FALSE(_le_endereco(mensagem(RESPOSTA_IPV6_5769).atributo(A_VISTO)->valor));

  const std::string usuario = "\u30DE\u30C8\u30EA\u30C3\u30AF\u30B9";
  const Credencial longa{usuario, "example.org", "f//499k954d6OL34oL9FSTvy64sA",
                         chave_de(usuario, "example.org", "TheMatrIX")};
  EXPECT_TRUE(_autenticado(PEDIDO_LONGO_5769, mensagem(PEDIDO_LONGO_5769), longa));
}

}  // namespace
}  // namespace canais
