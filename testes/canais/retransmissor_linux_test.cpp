// The relay's request table and data paths, spoken to in raw datagrams from
// inside a network namespace of the test's own, with a clock the test moves
// by hand so that expiry needs no waiting.
#include "servidor/canais/retransmissor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "apoio/cliente_turn.h"
#include "apoio/rede_de_teste.h"
#include "apoio/retransmissor_na_rede.h"

namespace canais {
namespace {

using plataforma::Transporte;
using teste::ClienteTurn;
using teste::codigo_de_erro;
using teste::mensagem;
using teste::valor;

using teste::IP1;
using teste::IP2;
using teste::PORTA;
using teste::RetransmissorNaRede;

const Bytes UDP{17, 0, 0, 0};

Bytes texto(std::string_view t) { return {t.begin(), t.end()}; }

TEST_F(RetransmissorNaRede, DesafiaEDepoisAlocaNoEnderecoDaEscuta) {
  abre();
  EXPECT_EQ(retransmissor().enderecos(), (std::vector<std::string>{IP1, IP2}));
  ClienteTurn c = cliente();

  const Bytes d401 = c.pede(ALLOCATE, {{A_TRANSPORTE, UDP}}, false);
  const Mensagem desafio = mensagem(d401);
  EXPECT_EQ(desafio.classe, C_ERRO);
  EXPECT_EQ(codigo_de_erro(desafio), 401);
  EXPECT_EQ(valor(desafio, A_REALM), texto("kestrom"));
  const Bytes nonce = valor(desafio, A_NONCE);
  ASSERT_EQ(nonce.size(), 16u);
  EXPECT_TRUE(std::all_of(nonce.begin(), nonce.end(), [](std::uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f');
  }));
  EXPECT_EQ(desafio.atributo(A_INTEGRIDADE), nullptr);
  EXPECT_NE(desafio.atributo(A_IMPRESSAO), nullptr);

  c.usa_nonce(std::string(nonce.begin(), nonce.end()));
  const Bytes d = c.pede(ALLOCATE, {{A_TRANSPORTE, UDP}});
  const Mensagem m = mensagem(d);
  ASSERT_EQ(m.classe, C_SUCESSO) << codigo_de_erro(m);
  EXPECT_TRUE(integridade_confere(d, m, c.credencial().chave));
  const auto retransmitido = _le_endereco(valor(m, A_RETRANSMITIDO));
  ASSERT_TRUE(retransmitido);
  EXPECT_EQ(retransmitido->ip, IP1);
  EXPECT_NE(retransmitido->porta, PORTA);
  EXPECT_EQ(_le_endereco(valor(m, A_VISTO)), c.local());
  EXPECT_EQ(valor(m, A_VIDA), bytes_de_32(600));
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 1u);
}

TEST_F(RetransmissorNaRede, AtributoForaDoComprimentoDeclaradoNaoAloca) {
  abre();
  ClienteTurn c = cliente();
  c.aprende_nonce();
  const Credencial& k = c.credencial();
  const Campos credenciais{
      {A_USUARIO, texto(k.usuario)}, {A_REALM, texto(k.realm)}, {A_NONCE, texto(k.nonce)}};
  // A signed request without its FINGERPRINT, followed by `depois`, whose
  // length ends `alem` bytes after the header of MESSAGE-INTEGRITY.
  const auto assinado = [&](const Campos& campos, std::size_t alem, const Bytes& depois) {
    Bytes d = _monta(ALLOCATE, {}, campos, k.chave);
    d.resize(d.size() - 8);
    const std::size_t integridade = d.size() - 24;
    const std::size_t n = integridade + 4 + alem - 20;
    d.insert(d.end(), depois.begin(), depois.end());
    d[2] = static_cast<std::uint8_t>(n >> 8);
    d[3] = static_cast<std::uint8_t>(n);
    return d;
  };
  Campos com_transporte = credenciais;
  com_transporte.insert(com_transporte.begin(), {A_TRANSPORTE, UDP});
  const Bytes casos[] = {
      // REQUESTED-TRANSPORT after MESSAGE-INTEGRITY: its header inside the
      // length, its value past it.
      assinado(credenciais, 20 + 4, {0x00, 0x19, 0x00, 0x04, 17, 0, 0, 0}),
      // The HMAC past the length.
      assinado(com_transporte, 0, {}),
  };
  for (const Bytes& d : casos) c.envia(d);
  c.sincroniza();
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 0u);
  c.aloca();
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 1u);
}

TEST_F(RetransmissorNaRede, BindingSemCredencial) {
  abre();
  ClienteTurn c = cliente();
  const Bytes d = c.pede(BINDING, {}, false);
  const Mensagem m = mensagem(d);
  EXPECT_EQ(m.classe, C_SUCESSO);
  EXPECT_EQ(_le_endereco(valor(m, A_VISTO)), c.local());
  EXPECT_EQ(m.atributo(A_INTEGRIDADE), nullptr);
}

TEST_F(RetransmissorNaRede, RetransmissaoRecebeOsMesmosBytes) {
  abre();
  ClienteTurn c = cliente();
  c.aprende_nonce();
  const Transacao tid{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  const Bytes primeira = c.pede(ALLOCATE, {{A_TRANSPORTE, UDP}}, true, tid);
  const Bytes segunda = c.pede(ALLOCATE, {{A_TRANSPORTE, UDP}}, true, tid);
  EXPECT_EQ(mensagem(primeira).classe, C_SUCESSO);
  EXPECT_EQ(primeira, segunda);
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 1u);

  const Bytes outra = c.pede(ALLOCATE, {{A_TRANSPORTE, UDP}});
  const Mensagem m = mensagem(outra);
  EXPECT_EQ(codigo_de_erro(m), 437);
  EXPECT_TRUE(integridade_confere(outra, m, c.credencial().chave));

  // The same client through the other listener is another 5-tuple.
  ClienteTurn pela_outra(IP1, {IP2, PORTA}, TURN_SENHA);
  pela_outra.usa_nonce(c.credencial().nonce);
  EXPECT_EQ(pela_outra.aloca().ip, IP2);
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 2u);
}

TEST_F(RetransmissorNaRede, RecusasDoAllocate) {
  abre();
  ClienteTurn c = cliente();
  c.aprende_nonce();
  const std::string nonce = c.credencial().nonce;
  const struct {
    const char* nome;
    Campos campos;
    int codigo;
  } casos[] = {
      {"sem REQUESTED-TRANSPORT", {}, 400},
      {"REQUESTED-TRANSPORT vazio", {{A_TRANSPORTE, {}}}, 400},
      {"TCP", {{A_TRANSPORTE, {6, 0, 0, 0}}}, 442},
  };
  for (const auto& caso : casos) {
    const Bytes d = c.pede(ALLOCATE, caso.campos);
    EXPECT_EQ(codigo_de_erro(mensagem(d)), caso.codigo) << caso.nome;
  }

  ClienteTurn senha_errada(IP1, {IP1, PORTA}, "errada");
  senha_errada.usa_nonce(nonce);
  const Bytes d = senha_errada.pede(ALLOCATE, {{A_TRANSPORTE, UDP}});
  const Mensagem m = mensagem(d);
  EXPECT_EQ(codigo_de_erro(m), 401);
  EXPECT_EQ(valor(m, A_NONCE), texto(nonce));
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 0u);
}

TEST_F(RetransmissorNaRede, NonceDeUmRetransmissorFechadoLevaAoDesafio) {
  abre();
  ClienteTurn c = cliente();
  c.aprende_nonce();
  const std::string antigo = c.credencial().nonce;
  fecha();
  abre();
  const Bytes d = c.pede(ALLOCATE, {{A_TRANSPORTE, UDP}});
  const Mensagem m = mensagem(d);
  EXPECT_EQ(codigo_de_erro(m), 401);
  EXPECT_NE(valor(m, A_NONCE), texto(antigo));
  // The password outlives the relay: the new nonce is all a client needs.
  c.aprende_nonce();
  EXPECT_EQ(c.aloca().ip, IP1);
}

TEST_F(RetransmissorNaRede, CotaDe32ParaTodosOsClientes) {
  abre();
  std::vector<ClienteTurn> clientes;
  for (std::size_t i = 0; i < TURN_MAX_ALOCACOES; ++i) {
    clientes.push_back(cliente());
    clientes.back().aloca();
  }
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), TURN_MAX_ALOCACOES);
  ClienteTurn mais_um = cliente(IP2);
  mais_um.aprende_nonce();
  const Bytes d = mais_um.pede(ALLOCATE, {{A_TRANSPORTE, UDP}});
  EXPECT_EQ(codigo_de_erro(mensagem(d)), 486);
}

TEST_F(RetransmissorNaRede, RefreshComTetoEApagamento) {
  abre();
  ClienteTurn c = cliente();
  c.aloca();
  const struct {
    const char* nome;
    Campos campos;
    std::uint32_t concedida;
  } casos[] = {
      {"acima do teto", {{A_VIDA, bytes_de_32(7200)}}, 3600},
      {"sem LIFETIME", {}, 600},
      {"LIFETIME curto demais", {{A_VIDA, {0, 0}}}, 600},
      {"menos que 600", {{A_VIDA, bytes_de_32(30)}}, 30},
  };
  for (const auto& caso : casos) {
    const Bytes d = c.pede(REFRESH, caso.campos);
    const Mensagem m = mensagem(d);
    EXPECT_EQ(m.classe, C_SUCESSO) << caso.nome;
    EXPECT_EQ(valor(m, A_VIDA), bytes_de_32(caso.concedida)) << caso.nome;
  }
  const Bytes zero = c.pede(REFRESH, {{A_VIDA, bytes_de_32(0)}});
  EXPECT_EQ(valor(mensagem(zero), A_VIDA), bytes_de_32(0));
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 0u);
  const Bytes depois = c.pede(REFRESH, {});
  EXPECT_EQ(codigo_de_erro(mensagem(depois)), 437);
}

TEST_F(RetransmissorNaRede, AlocacaoVencidaSaiNaVarredura) {
  abre();
  ClienteTurn c = cliente();
  c.aloca();
  const Bytes curta = c.pede(REFRESH, {{A_VIDA, bytes_de_32(1)}});
  ASSERT_EQ(mensagem(curta).classe, C_SUCESSO);
  EXPECT_TRUE(depois_da_varredura([&] { return retransmissor().numero_de_alocacoes() == 0; }));
  const Bytes d = c.pede(PERMISSAO, {{A_PAR, _xor_endereco(IP1, 5000)}});
  EXPECT_EQ(codigo_de_erro(mensagem(d)), 437);
}

TEST_F(RetransmissorNaRede, PermissaoECanalPedemUmParDesteRetransmissor) {
  abre();
  ClienteTurn c = cliente();
  c.aprende_nonce();
  const Bytes sem_alocacao = c.pede(PERMISSAO, {{A_PAR, _xor_endereco(IP2, 5000)}});
  EXPECT_EQ(codigo_de_erro(mensagem(sem_alocacao)), 437);
  c.aloca();

  const Bytes ipv6{0x00, 0x02, 0x21, 0x12, 0x01, 0x13, 0xa9, 0xfa, 0xa5, 0xd3,
                   0xf1, 0x79, 0xbc, 0x25, 0xf4, 0xb5, 0xbe, 0xd2, 0xb9, 0xd9};
  const struct {
    const char* nome;
    std::uint16_t metodo;
    Campos campos;
    int codigo;  // 0: success
  } casos[] = {
      {"permissão sem par", PERMISSAO, {}, 400},
      {"permissão IPv6", PERMISSAO, {{A_PAR, ipv6}}, 400},
      {"permissão em 127.0.0.1", PERMISSAO, {{A_PAR, _xor_endereco("127.0.0.1", 5000)}}, 403},
      {"permissão noutro computador", PERMISSAO, {{A_PAR, _xor_endereco("10.61.0.9", 5000)}}, 403},
      {"permissão na outra escuta", PERMISSAO, {{A_PAR, _xor_endereco(IP2, 5000)}}, 0},
      {"canal 0x3FFF",
       CANAL,
       {{A_NUMERO_DO_CANAL, {0x3F, 0xFF, 0, 0}}, {A_PAR, _xor_endereco(IP2, 5000)}},
       400},
      {"canal 0x5000",
       CANAL,
       {{A_NUMERO_DO_CANAL, {0x50, 0x00, 0, 0}}, {A_PAR, _xor_endereco(IP2, 5000)}},
       400},
      {"canal de um byte",
       CANAL,
       {{A_NUMERO_DO_CANAL, {0x40}}, {A_PAR, _xor_endereco(IP2, 5000)}},
       400},
      {"canal sem número", CANAL, {{A_PAR, _xor_endereco(IP2, 5000)}}, 400},
      {"canal em 127.0.0.1",
       CANAL,
       {{A_NUMERO_DO_CANAL, {0x40, 0, 0, 0}}, {A_PAR, _xor_endereco("127.0.0.1", 5000)}},
       403},
      {"canal 0x4000",
       CANAL,
       {{A_NUMERO_DO_CANAL, {0x40, 0x00, 0, 0}}, {A_PAR, _xor_endereco(IP2, 5000)}},
       0},
      {"canal 0x4FFF",
       CANAL,
       {{A_NUMERO_DO_CANAL, {0x4F, 0xFF, 0, 0}}, {A_PAR, _xor_endereco(IP2, 5001)}},
       0},
      {"Send como pedido", SEND, {}, 400},
  };
  for (const auto& caso : casos) {
    const Bytes d = c.pede(caso.metodo, caso.campos);
    const Mensagem m = mensagem(d);
    EXPECT_EQ(codigo_de_erro(m), caso.codigo) << caso.nome;
    EXPECT_EQ(m.classe, caso.codigo ? C_ERRO : C_SUCESSO) << caso.nome;
    EXPECT_TRUE(integridade_confere(d, m, c.credencial().chave)) << caso.nome;
  }
}

TEST_F(RetransmissorNaRede, EscutasAcompanhamOsEnderecos) {
  plataforma::Soquete tomada = plataforma::Soquete::udp();
  tomada.liga(IP2, PORTA);
  testing::internal::CaptureStdout();
  abre();
  EXPECT_EQ(retransmissor().enderecos(), std::vector<std::string>{IP1});

  const std::string IP3 = "10.61.0.3";
  em("ip addr add " + IP3 + "/24 dev eth0");
  EXPECT_TRUE(depois_da_varredura([&] { return retransmissor().enderecos().size() == 2; }));
  EXPECT_EQ(retransmissor().enderecos(), (std::vector<std::string>{IP1, IP3}));
  ClienteTurn c(IP1, {IP3, PORTA}, TURN_SENHA);
  EXPECT_EQ(c.aloca().ip, IP3);

  em("ip addr del " + IP3 + "/24 dev eth0");
  EXPECT_TRUE(depois_da_varredura([&] { return retransmissor().enderecos().size() == 1; }));
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 0u);

  const std::string saida = testing::internal::GetCapturedStdout();
  const std::string linha = "sem retransmissor em " + IP2 + ":3478: " + std::strerror(EADDRINUSE);
  EXPECT_NE(saida.find(linha), std::string::npos) << saida;
  EXPECT_EQ(saida.find(linha), saida.rfind(linha)) << "uma linha por endereço:\n" << saida;
}

TEST_F(RetransmissorNaRede, SemEnderecoPrivadoNaoHaSoquete) {
  em("ip addr flush dev eth0");
  abre();
  EXPECT_TRUE(retransmissor().enderecos().empty());
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 0u);
}

TEST_F(RetransmissorNaRede, EnderecoQueTrocaAOrigemNuncaEscuta) {
  if (std::system("command -v nft >/dev/null 2>&1") != 0) {
    if (teste::em_ci()) FAIL() << "falta o comando nft (nftables)";
    GTEST_SKIP() << "falta o comando nft (nftables)";
  }
  // Packets from IP2 to the relay's port leave with IP1 as their source,
  // as behind a masquerading rule.
  em("nft add table ip nat && "
     "nft add chain ip nat saida \"{ type nat hook postrouting priority 100; }\" && "
     "nft add rule ip nat saida ip saddr " +
     IP2 + " udp dport 3478 snat to " + IP1);
  testing::internal::CaptureStdout();
  abre();
  EXPECT_EQ(retransmissor().enderecos(), std::vector<std::string>{IP1});
  // An allocation about to expire tells when a sweep, which retries the
  // listeners first, has run.
  ClienteTurn c = cliente();
  c.aloca();
  const Bytes curta = c.pede(REFRESH, {{A_VIDA, bytes_de_32(1)}});
  ASSERT_EQ(mensagem(curta).classe, C_SUCESSO);
  EXPECT_TRUE(depois_da_varredura([&] { return retransmissor().numero_de_alocacoes() == 0; }));
  EXPECT_EQ(retransmissor().enderecos(), std::vector<std::string>{IP1});
  const std::string saida = testing::internal::GetCapturedStdout();
  const std::string linha = "sem retransmissor em " + IP2 +
                            ":3478: a rede deste computador troca a origem dos pacotes desse "
                            "endereço (chegou de " +
                            IP1 + ")";
  EXPECT_NE(saida.find(linha), std::string::npos) << saida;
  EXPECT_EQ(saida.find(linha), saida.rfind(linha)) << saida;
}

// Two allocations of two clients, A and B, each the other's peer.
class DuasAlocacoes : public RetransmissorNaRede {
 protected:
  void SetUp() override {
    RetransmissorNaRede::SetUp();
    if (IsSkipped()) return;
    abre();
    a.emplace(cliente());
    b.emplace(cliente());
    ra = a->aloca();
    b->usa_nonce(a->credencial().nonce);
    rb = b->aloca();
  }

  void permite(ClienteTurn& c, const Transporte& par) {
    const Bytes d = c.pede(PERMISSAO, {{A_PAR, _xor_endereco(par.ip, par.porta)}});
    ASSERT_EQ(mensagem(d).classe, C_SUCESSO);
  }
  void liga_canal(ClienteTurn& c, std::uint16_t numero, const Transporte& par) {
    const Bytes d = c.pede(
        CANAL, {{A_NUMERO_DO_CANAL,
                 {static_cast<std::uint8_t>(numero >> 8), static_cast<std::uint8_t>(numero), 0, 0}},
                {A_PAR, _xor_endereco(par.ip, par.porta)}});
    ASSERT_EQ(mensagem(d).classe, C_SUCESSO);
  }
  // What `c` receives from the relay after it has handled what `de` sent.
  std::optional<Bytes> chega(ClienteTurn& de, ClienteTurn& c) {
    de.sincroniza();
    return c.recebe(0.5);
  }

  std::optional<ClienteTurn> a, b;
  Transporte ra, rb;
};

TEST_F(DuasAlocacoes, DadosPorIndicacaoEPorCanal) {
  permite(*a, rb);
  a->envia_indicacao(rb, texto("sem permissao"));
  EXPECT_FALSE(chega(*a, *b)) << "B não deu permissão a A";

  liga_canal(*b, 0x4001, ra);
  a->envia_indicacao(rb, texto("abcde"));
  std::optional<Bytes> d = chega(*a, *b);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, dados_de_canal(0x4001, texto("abcde")));  // padded to 12 bytes
  EXPECT_EQ(d->size(), 12u);

  // B's channel data goes out of B's relayed address to A, which has no
  // channel: a Data indication.
  b->envia(dados_de_canal(0x4001, texto("de B")));
  d = chega(*b, *a);
  ASSERT_TRUE(d);
  const Mensagem m = mensagem(*d);
  EXPECT_EQ(m.metodo, DATA);
  EXPECT_EQ(m.classe, C_INDICACAO);
  EXPECT_EQ(_le_endereco(valor(m, A_PAR)), rb);
  EXPECT_EQ(valor(m, A_DADOS), texto("de B"));
  EXPECT_EQ(m.atributo(A_INTEGRIDADE), nullptr);
  EXPECT_NE(m.atributo(A_IMPRESSAO), nullptr);
}

TEST_F(DuasAlocacoes, CanalVencidoViraIndicacaoEPermissaoVencidaBarra) {
  for (ClienteTurn* c : {&*a, &*b}) {
    const Bytes d = c->pede(REFRESH, {{A_VIDA, bytes_de_32(3600)}});
    ASSERT_EQ(mensagem(d).classe, C_SUCESSO);
  }
  permite(*a, rb);
  liga_canal(*b, 0x4002, ra);
  avanca(301);
  a->envia_indicacao(rb, texto("tarde"));
  EXPECT_FALSE(chega(*a, *b)) << "a permissão de A venceu";

  permite(*a, rb);
  avanca(300);  // the binding is 601 s old; B's permission is renewed below
  permite(*a, rb);
  permite(*b, ra);
  a->envia_indicacao(rb, texto("por indicacao"));
  const std::optional<Bytes> d = chega(*a, *b);
  ASSERT_TRUE(d);
  const Mensagem m = mensagem(*d);
  EXPECT_EQ(m.metodo, DATA);
  EXPECT_EQ(valor(m, A_DADOS), texto("por indicacao"));
}

TEST_F(DuasAlocacoes, CanalRefeitoParaOutroParNaoFalaPeloAntigo) {
  // B binds 0x4003 to A, then rebinds the number to another peer: what A
  // sends must not reach B under the number that now names someone else.
  liga_canal(*b, 0x4003, ra);
  liga_canal(*b, 0x4003, {IP2, 5000});
  permite(*a, rb);
  a->envia_indicacao(rb, texto("de A"));
  const std::optional<Bytes> d = chega(*a, *b);
  ASSERT_TRUE(d);
  const Mensagem m = mensagem(*d);
  EXPECT_EQ(m.metodo, DATA);
  EXPECT_EQ(_le_endereco(valor(m, A_PAR)), ra);
}

TEST_F(DuasAlocacoes, SoAlocacoesDesteRetransmissorSaoDestino) {
  // A plain socket on a listener address is no relayed address, even with
  // a permission and a channel towards it.
  plataforma::Soquete estranho = plataforma::Soquete::udp();
  estranho.liga(IP2, 0);
  const Transporte alvo = estranho.local();
  liga_canal(*a, 0x4004, alvo);
  a->envia_indicacao(alvo, texto("fora"));
  a->envia(dados_de_canal(0x4004, texto("fora")));
  a->sincroniza();
  const plataforma::Soquete* const s[] = {&estranho};
  EXPECT_TRUE(plataforma::prontos_para_ler(s, 0.3).empty());
}

TEST_F(DuasAlocacoes, LixoNaoParaOLaco) {
  const Bytes lixos[] = {
      {},
      {0x40},
      texto("kestrom-sonda"),
      dados_de_canal(0x4FFF, texto("canal desconhecido")),
      {0x00, 0x01, 0x00, 0x08, 0x21, 0x12, 0xA4, 0x42},
  };
  for (const Bytes& lixo : lixos) a->envia(lixo);
  const Bytes d =
      a->pede(CANAL, {{A_NUMERO_DO_CANAL, {0x40}}, {A_PAR, _xor_endereco(rb.ip, rb.porta)}});
  EXPECT_EQ(codigo_de_erro(mensagem(d)), 400);
  permite(*b, ra);
  liga_canal(*a, 0x4005, rb);
  a->envia(dados_de_canal(0x4005, texto("ainda vivo")));
  const std::optional<Bytes> r = chega(*a, *b);
  ASSERT_TRUE(r);
  EXPECT_EQ(valor(mensagem(*r), A_DADOS), texto("ainda vivo"));
}

}  // namespace
}  // namespace canais
