/*
 * Checks the record logic of the mDNS responder as plain function calls, with no socket and no
 * clock. The service SALA is turned into its DNS records by registros_de, and those records are
 * then the input to the checks for conflicts and to the answers given by responde. The tie-break
 * between probes is fed hand-built records instead, and the renaming rules work on plain strings.
 * The order in which registros_de returns its records matters here, since tests index into it and
 * compare answers as ordered lists of types.
 */
#include "servidor/rede/zona.h"

#include <gtest/gtest.h>

namespace rede {
namespace {

using dns::Registro;

// The expected values further down are derived from this service: port 8787, the four address
// bytes and the three TXT strings. Changing it here means changing them too.
const Servico SALA{"Sala", "_kestrom._tcp.local.",          "kestrom-PC.local.", "192.168.0.20",
                   8787,   {"v=1", "eco=9000", "nome=Sala"}};

const dns::Nome TIPO_N = dns::nome_de("_kestrom._tcp.local.");
const dns::Nome INSTANCIA = dns::nome_de("Sala._kestrom._tcp.local.");
const dns::Nome HOST = dns::nome_de("kestrom-PC.local.");

TEST(Zona, RegistrosDoServicoComSeusTtlsEBitsDeCacheFlush) {
  const auto rs = registros_de(SALA);
  // Must stay an ASSERT: the loop below runs to rs.size() and indexes the five-entry table, so a
  // longer result would read past its end.
  ASSERT_EQ(rs.size(), 5u);
  const struct {
    std::uint16_t tipo;
    dns::Nome nome;
    bool unico;
    std::uint32_t ttl;
  } esperado[] = {
      {dns::TIPO_PTR, TIPO_N, false, 4500},   {dns::TIPO_SRV, INSTANCIA, true, 120},
      {dns::TIPO_TXT, INSTANCIA, true, 4500}, {dns::TIPO_A, HOST, true, 120},
      {dns::TIPO_NSEC, HOST, true, 120},
  };
  for (std::size_t i = 0; i < rs.size(); ++i) {
    EXPECT_EQ(rs[i].tipo, esperado[i].tipo) << i;
    EXPECT_EQ(rs[i].nome, esperado[i].nome) << i;
    EXPECT_EQ(rs[i].cache_flush, esperado[i].unico) << i;
    EXPECT_EQ(rs[i].ttl, esperado[i].ttl) << i;
  }
  // std::get by type throws if the record holds another kind of data, so these lines also check
  // that type and data agree. The NSEC lists only A at the host's name, which is how an asker
  // learns that there is no AAAA.
  EXPECT_EQ(std::get<dns::Ptr>(rs[0].dados).alvo, INSTANCIA);
  EXPECT_EQ(std::get<dns::Srv>(rs[1].dados), (dns::Srv{0, 0, 8787, HOST}));
  EXPECT_EQ(std::get<dns::Txt>(rs[2].dados).textos, SALA.txt);
  EXPECT_EQ(std::get<dns::A>(rs[3].dados).endereco, (std::array<std::uint8_t, 4>{192, 168, 0, 20}));
  EXPECT_EQ(std::get<dns::Nsec>(rs[4].dados), (dns::Nsec{HOST, {dns::TIPO_A}}));
}

TEST(Zona, NomeDoHostNaRenomeacao) {
  // A DNS label holds at most 63 bytes, and the suffix counts towards them. This one is full (8 +
  // 55), so "-2" leaves room for 61 bytes of the old name. In the accented name below, "ç" takes
  // bytes 61 and 62, so a cut at 61 would halve it; the name is cut back to 60 bytes instead.
  const std::string de63 = "kestrom-" + std::string(55, 'p');
  const std::string acentuado = "kestrom-" + std::string(52, 'p') + "ção";  // 63 bytes
  const struct {
    std::string configurado;
    int tentativa;
    std::string nome;
  } casos[] = {
      {"kestrom-PC.local.", 1, "kestrom-PC.local."},
      {"kestrom-PC.local.", 2, "kestrom-PC-2.local."},
      {"kestrom-PC.local.", 12, "kestrom-PC-12.local."},
      {de63 + ".local.", 2, de63.substr(0, 61) + "-2.local."},
      // The cut never splits a character: "ç" goes whole.
      {acentuado + ".local.", 2, "kestrom-" + std::string(52, 'p') + "-2.local."},
  };
  for (const auto& c : casos)
    EXPECT_EQ(host_da_tentativa(c.configurado, c.tentativa), c.nome) << c.configurado;
}

TEST(Zona, NomesDeInstanciaERenomeacao) {
  // Attempts count from 1, and the first one leaves the name as configured; the suffix starts with
  // "-2".
  EXPECT_EQ(instancia_da_tentativa("Sala", 1), "Sala");
  EXPECT_EQ(instancia_da_tentativa("Sala", 2), "Sala-2");
  EXPECT_EQ(instancia_da_tentativa("Sala", 3), "Sala-3");

  // Unlike the host name, an instance name is not shortened to make room for its suffix: 62 + 2
  // gives 64 bytes, which erro_da_instancia then rejects. A caller that renames must therefore
  // check the new name again.
  const std::string de62(62, 'a');
  const struct {
    std::string nome;
    bool valido;
  } casos[] = {
      {"Sala de estar", true},
      {"Ação rápida", true},
      {std::string(63, 'a'), true},
      {std::string(64, 'a'), false},
      {instancia_da_tentativa(de62, 2), false},  // 64 bytes with its suffix
      {"", false},
      {"Sala\x01", false},
      {"Sala\n", false},
      {"Sala\x7f", false},
      {"Sala\xc2\x85", false},  // U+0085, a C1 control
  };
  // erro_da_instancia yields something that tests false when the name is valid, hence the
  // negation.
  for (const auto& c : casos) EXPECT_EQ(!erro_da_instancia(c.nome), c.valido) << c.nome;
}

// Only name, port and TTL vary. With INSTANCIA, port 8787 and the default TTL the result equals
// our own SRV record, which is what the "same record" cases rely on.
Registro srv(const dns::Nome& nome, std::uint16_t porta, std::uint32_t ttl = 120) {
  return {nome, dns::TIPO_SRV, dns::CLASSE_IN, true, ttl, dns::Srv{0, 0, porta, HOST}};
}

TEST(Zona, ConflitoEOutroDadoNoNossoNomeUnico) {
  const auto nossos = registros_de(SALA);
  // DNS names compare without regard to ASCII case, so this spelling is still our instance.
  const dns::Nome outra_caixa = dns::nome_de("SALA._kestrom._tcp.local.");
  const Registro ptr_de_outro{TIPO_N,         dns::TIPO_PTR,
                              dns::CLASSE_IN, false,
                              4500,           dns::Ptr{dns::nome_de("Outra._kestrom._tcp.local.")}};
  EXPECT_TRUE(conflita(srv(INSTANCIA, 80), nossos));
  EXPECT_TRUE(conflita(srv(outra_caixa, 80), nossos));
  EXPECT_FALSE(conflita(srv(INSTANCIA, 8787), nossos)) << "the same record is no conflict";
  EXPECT_FALSE(conflita(srv(INSTANCIA, 80, 0), nossos)) << "a goodbye claims nothing";
  EXPECT_FALSE(conflita(srv(dns::nome_de("Outra._kestrom._tcp.local."), 80), nossos));
  EXPECT_FALSE(conflita(ptr_de_outro, nossos)) << "shared records never conflict";

  // Once the name is held, only another record of the same type contradicts.
  const Registro txt_de_outro{INSTANCIA, dns::TIPO_TXT, dns::CLASSE_IN,
                              true,      4500,          dns::Txt{{"de=outro"}}};
  EXPECT_TRUE(contradiz(srv(INSTANCIA, 80), nossos));
  EXPECT_TRUE(contradiz(srv(outra_caixa, 80), nossos));
  EXPECT_TRUE(contradiz(txt_de_outro, nossos));
  EXPECT_FALSE(contradiz(srv(INSTANCIA, 8787), nossos)) << "the same record";
  EXPECT_FALSE(contradiz(srv(INSTANCIA, 80, 0), nossos)) << "a goodbye";
  EXPECT_FALSE(contradiz(ptr_de_outro, nossos)) << "a shared record";
  // Starts from the TXT record that does contradict us and changes only name and type. Its data is
  // still that of a TXT, so the verdict has to come from there being no record of type 28 of ours
  // at HOST.
  Registro aaaa = txt_de_outro;
  aaaa.nome = HOST;
  aaaa.tipo = 28;  // another type at the host's name: it may have more addresses
  EXPECT_FALSE(contradiz(aaaa, nossos));
}

TEST(Zona, DesempateDeSondasSimultaneas) {
  const Registro txt_a{INSTANCIA, dns::TIPO_TXT, dns::CLASSE_IN, true, 4500, dns::Txt{{"a"}}};
  const Registro txt_b{INSTANCIA, dns::TIPO_TXT, dns::CLASSE_IN, true, 4500, dns::Txt{{"b"}}};
  const struct {
    const char* caso;
    std::vector<Registro> nossos, deles;
    Desempate esperado;
  } casos[] = {
      {"porta maior vence", {srv(INSTANCIA, 9000)}, {srv(INSTANCIA, 8000)}, Desempate::GANHAMOS},
      {"porta menor perde", {srv(INSTANCIA, 8000)}, {srv(INSTANCIA, 9000)}, Desempate::PERDEMOS},
      {"o tipo conta antes dos dados (SRV 33 depois de TXT 16)",
       {txt_b},
       {srv(INSTANCIA, 1)},
       Desempate::PERDEMOS},
      {"comparados em ordem, não como vieram",
       {srv(INSTANCIA, 1), txt_a},
       {txt_a, srv(INSTANCIA, 1)},
       Desempate::EMPATE},
      {"mais registros vencem um prefixo igual",
       {txt_a, srv(INSTANCIA, 1)},
       {txt_a},
       Desempate::GANHAMOS},
      {"o TTL e o bit de cache não contam",
       {srv(INSTANCIA, 1, 120)},
       {srv(INSTANCIA, 1, 7)},
       Desempate::EMPATE},
  };
  // Each side's records are put in order and compared one by one, type before data, and the later
  // one wins. For port 9000 against 8000 the bytes are 23 28 and 1F 40 in hex, so 9000 is later.
  // When one list runs out with all equal so far, the longer list wins.
  for (const auto& c : casos) EXPECT_EQ(desempata(c.nossos, c.deles), c.esperado) << c.caso;
}

// Keeps the order of the records, so comparisons made through it also fix the order within a
// message.
std::vector<std::uint16_t> tipos(const std::vector<Registro>& rs) {
  std::vector<std::uint16_t> t;
  for (const auto& r : rs) t.push_back(r.tipo);
  return t;
}

dns::Mensagem pergunta(const std::string& nome, std::uint16_t tipo, bool qu = false,
                       std::uint16_t classe = dns::CLASSE_IN) {
  dns::Mensagem m;
  m.perguntas.push_back({dns::nome_de(nome), tipo, classe, qu});
  return m;
}

// Stand for the caller's knowledge of whether a record was multicast a short while ago. Constant
// replies let a test choose either branch without moving a clock.
const auto NADA_RECENTE = [](const Registro&) { return false; };
const auto TUDO_RECENTE = [](const Registro&) { return true; };

TEST(Zona, RespostasComOsAdicionaisQueResolvemOServico) {
  const auto zona = registros_de(SALA);
  using T = std::vector<std::uint16_t>;
  const struct {
    const char* caso;
    dns::Mensagem consulta;
    T respostas, adicionais;
  } casos[] = {
      {"PTR do tipo", pergunta("_kestrom._tcp.local.", dns::TIPO_PTR), T{dns::TIPO_PTR},
       T{dns::TIPO_SRV, dns::TIPO_A, dns::TIPO_NSEC, dns::TIPO_TXT}},
      {"SRV da instância", pergunta("Sala._kestrom._tcp.local.", dns::TIPO_SRV), T{dns::TIPO_SRV},
       T{dns::TIPO_A, dns::TIPO_NSEC}},
      {"ANY da instância", pergunta("sala._KESTROM._tcp.local.", dns::TIPO_QUALQUER),
       T{dns::TIPO_SRV, dns::TIPO_TXT}, T{dns::TIPO_A, dns::TIPO_NSEC}},
      {"A do host noutra caixa", pergunta("KESTROM-pc.local.", dns::TIPO_A), T{dns::TIPO_A},
       T{dns::TIPO_NSEC}},
      {"AAAA do host: o NSEC diz que não há", pergunta("kestrom-PC.local.", dns::TIPO_AAAA),
       T{dns::TIPO_NSEC}, T{}},
      {"classe ANY", pergunta("kestrom-PC.local.", dns::TIPO_A, false, dns::CLASSE_QUALQUER),
       T{dns::TIPO_A}, T{dns::TIPO_NSEC}},
      {"outra classe", pergunta("kestrom-PC.local.", dns::TIPO_A, false, 3), T{}, T{}},
      {"nome de outro", pergunta("outro.local.", dns::TIPO_A), T{}, T{}},
      {"AAAA da instância, que não tem NSEC", pergunta("Sala._kestrom._tcp.local.", dns::TIPO_AAAA),
       T{}, T{}},
  };
  for (const auto& c : casos) {
    // The false marks a query that is not legacy, and no question here asks for unicast, so
    // whatever is answered must land in the multicast message. The additionals follow the chain a
    // resolver would walk: a PTR brings the SRV, then the A and NSEC of the SRV's host, then the
    // TXT.
    const auto r = responde(c.consulta, false, zona, NADA_RECENTE);
    EXPECT_EQ(tipos(r.multicast.respostas), c.respostas) << c.caso;
    EXPECT_EQ(tipos(r.multicast.adicionais), c.adicionais) << c.caso;
    EXPECT_TRUE(r.unicast.respostas.empty()) << c.caso;
    EXPECT_EQ(r.multicast.flags, dns::FLAG_RESPOSTA | dns::FLAG_AUTORIDADE) << c.caso;
    EXPECT_TRUE(r.multicast.perguntas.empty()) << c.caso;
  }
}

TEST(Zona, RespostaConhecidaNaoSeRepete) {
  const auto zona = registros_de(SALA);
  auto consulta = pergunta("_kestrom._tcp.local.", dns::TIPO_PTR);
  // zona[0] is our PTR, the first record from registros_de. Copied into the query's answer
  // section, it tells the responder that the asker already has it.
  consulta.respostas.push_back(zona[0]);
  consulta.respostas[0].ttl = 2250;  // half its lifetime left
  EXPECT_TRUE(responde(consulta, false, zona, NADA_RECENTE).multicast.respostas.empty());
  // Our PTR lives 4500 s, so 2250 is exactly half and still suppresses the answer. One second less
  // and the record is sent again, before the asker's copy runs out.
  consulta.respostas[0].ttl = 2249;
  EXPECT_EQ(responde(consulta, false, zona, NADA_RECENTE).multicast.respostas.size(), 1u);
}

TEST(Zona, PerguntaQuQuerUnicastSoSeOMulticastForRecente) {
  const auto zona = registros_de(SALA);
  const auto consulta = pergunta("kestrom-PC.local.", dns::TIPO_A, true);
  const auto recente = responde(consulta, false, zona, TUDO_RECENTE);
  EXPECT_TRUE(recente.multicast.respostas.empty());
  EXPECT_EQ(tipos(recente.unicast.respostas), std::vector<std::uint16_t>{dns::TIPO_A});
  // A unicast reply to an mDNS querier keeps the multicast form: id 0, no question repeated,
  // cache-flush bit kept. The legacy test below expects the opposite on all three.
  EXPECT_EQ(recente.unicast.id, 0);
  EXPECT_TRUE(recente.unicast.perguntas.empty());
  EXPECT_TRUE(recente.unicast.respostas[0].cache_flush);

  // Without a recent multicast the wish for unicast is overridden, so that the other hosts on the
  // link refresh their caches as well.
  const auto antigo = responde(consulta, false, zona, NADA_RECENTE);
  EXPECT_TRUE(antigo.unicast.respostas.empty());
  EXPECT_EQ(antigo.multicast.respostas.size(), 1u);
}

TEST(Zona, ConsultaLegadaLevaIdPerguntaTtlCurtoESemCacheFlush) {
  const auto zona = registros_de(SALA);
  auto consulta = pergunta("_kestrom._tcp.local.", dns::TIPO_PTR);
  consulta.id = 0xBEEF;
  // The true marks a legacy query, from an ordinary DNS resolver. It gets unicast although the
  // question does not ask for it and nothing was multicast recently, and it needs its own id and
  // question back to match the reply.
  const auto r = responde(consulta, true, zona, NADA_RECENTE);
  EXPECT_TRUE(r.multicast.respostas.empty());
  EXPECT_EQ(r.unicast.id, 0xBEEF);
  EXPECT_EQ(r.unicast.perguntas, consulta.perguntas);
  ASSERT_EQ(r.unicast.respostas.size(), 1u);
  // SRV, A, NSEC and TXT: with the PTR as the answer, the whole zone goes out in one reply.
  EXPECT_EQ(r.unicast.adicionais.size(), 4u);
  // Both sections need the change, since the zone's records carry TTLs of 120 and 4500 and four of
  // the five have the cache-flush bit. A plain resolver would read that bit as part of the class.
  for (const auto* secao : {&r.unicast.respostas, &r.unicast.adicionais})
    for (const auto& x : *secao) {
      EXPECT_LE(x.ttl, TTL_LEGADO);
      EXPECT_FALSE(x.cache_flush);
    }
}

}  // namespace
}  // namespace rede
