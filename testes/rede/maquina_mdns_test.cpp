// The responder's state machine on a clock that the test moves: what goes
// out when, and what becomes of a registration, for each thing that may
// arrive. Random waits are drawn at their least, so every time is exact.
#include "servidor/rede/maquina_mdns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rede {
namespace {

const std::string NOSSO = "10.77.0.1";
const std::string CELULAR = "10.77.0.2";
const Servico SALA{"Sala", "_kestrom._tcp.local.", "kestrom-PC.local.", NOSSO, 8787, {"v=1"}};

MaquinaMdns maquina(std::vector<std::string> interfaces = {NOSSO}) {
  MaquinaMdns m([](double de, double) { return de; });
  std::vector<plataforma::RedeLocal> redes{{"127.0.0.1", 8}};
  for (const auto& i : interfaces) redes.push_back({i, 24});
  m.interfaces(0, std::move(interfaces), std::move(redes));
  return m;
}

std::string instancia_de(const dns::Registro& r) { return r.nome.empty() ? "" : r.nome.front(); }

// One line per message: by which interface (or to whom), and what it is.
std::string resumo(const Envio& e) {
  std::string s = e.para ? "para " + e.para->ip + ":" + std::to_string(e.para->porta) : e.interface;
  const auto& m = e.mensagem;
  if (!(m.flags & dns::FLAG_RESPOSTA)) {
    s += " sonda";
    for (const auto& q : m.perguntas)
      s += " " + q.nome.front() + (q.tipo == dns::TIPO_QUALQUER ? "" : "?") +
           (q.unicast ? "/qu" : "");
    return s + " com " + std::to_string(m.autoridade.size());
  }
  if (m.respostas.empty()) return s + " vazia";
  s += m.respostas.front().ttl == 0 ? " adeus" : " resposta";
  for (const auto& r : m.respostas)
    if (r.tipo == dns::TIPO_SRV || r.tipo == dns::TIPO_A) s += " " + instancia_de(r);
  return s;
}

std::vector<std::string> resumos(MaquinaMdns& m) {
  std::vector<std::string> v;
  for (const auto& e : m.tira_envios()) v.push_back(resumo(e));
  return v;
}

// Moves the clock in steps of 50 ms up to `ate`, gathering what went out.
std::vector<std::string> ate(MaquinaMdns& m, double de, double ate, std::vector<Aviso>* avisos) {
  std::vector<std::string> v;
  for (double t = de; t <= ate + 1e-9; t += 0.05) {
    m.avanca(t);
    for (auto& r : resumos(m)) v.push_back(std::move(r));
    for (auto& a : m.tira_avisos())
      if (avisos) avisos->push_back(std::move(a));
  }
  return v;
}

void chega(MaquinaMdns& m, double agora, const dns::Mensagem& msg, const std::string& de = CELULAR,
           std::uint16_t porta = PORTA_MDNS, bool ao_grupo = true) {
  const auto bytes = dns::escreve(msg);
  m.recebe(agora, {bytes, {de, porta}, NOSSO, ao_grupo});
}

dns::Mensagem resposta(std::vector<dns::Registro> rs) {
  dns::Mensagem m;
  m.flags = dns::FLAG_RESPOSTA | dns::FLAG_AUTORIDADE;
  m.respostas = std::move(rs);
  return m;
}

// Another host's records: the same service at another address, or with a
// name of its own.
Servico outro(std::string instancia, std::string host, std::string endereco = CELULAR) {
  Servico s = SALA;
  s.instancia = std::move(instancia);
  s.host = std::move(host);
  s.endereco = std::move(endereco);
  s.porta = 4321;
  return s;
}

dns::Registro registro(const Servico& s, std::uint16_t tipo) {
  for (const auto& r : registros_de(s))
    if (r.tipo == tipo) return r;
  return {};
}

const std::string SONDA = NOSSO + " sonda Sala kestrom-PC com 3";
const std::string ANUNCIO = NOSSO + " resposta Sala kestrom-PC";

TEST(MaquinaMdns, TresSondasA250MsDepoisDoisAnunciosAUmSegundo) {
  auto m = maquina();
  m.registra(0, 7, SALA);
  EXPECT_EQ(m.prazo(), 0.0);
  const struct {
    double t;
    std::vector<std::string> envios;
    std::optional<double> prazo;
  } passos[] = {
      {0.00, {SONDA}, 0.25},           {0.20, {}, 0.25},        {0.25, {SONDA}, 0.50},
      {0.50, {SONDA}, 0.75},           {0.75, {ANUNCIO}, 1.75}, {1.50, {}, 1.75},
      {1.75, {ANUNCIO}, std::nullopt}, {100, {}, std::nullopt},
  };
  for (const auto& p : passos) {
    m.avanca(p.t);
    EXPECT_EQ(resumos(m), p.envios) << p.t;
    EXPECT_EQ(m.prazo(), p.prazo) << p.t;
    const auto avisos = m.tira_avisos();
    if (p.t == 1.75) {
      EXPECT_EQ(avisos, (std::vector<Aviso>{{7, Desfecho::REGISTRADO, SALA, ""}}));
    } else {
      EXPECT_TRUE(avisos.empty()) << p.t;
    }
  }
}

// The probe asks for multicast answers, so that another responder on port
// 5353 of this computer cannot take the answer away, and claims the
// instance's SRV and TXT and the host's A.
TEST(MaquinaMdns, SondaPedeRespostaPorMulticastEReivindicaInstanciaEHost) {
  auto m = maquina();
  m.registra(0, 1, SALA);
  m.avanca(0);
  const auto envios = m.tira_envios();
  ASSERT_EQ(envios.size(), 1u);
  const auto& sonda = envios[0].mensagem;
  ASSERT_EQ(sonda.perguntas.size(), 2u);
  for (const auto& q : sonda.perguntas) {
    EXPECT_EQ(q.tipo, dns::TIPO_QUALQUER);
    EXPECT_FALSE(q.unicast);
  }
  std::vector<std::uint16_t> tipos;
  for (const auto& r : sonda.autoridade) tipos.push_back(r.tipo);
  EXPECT_EQ(tipos, (std::vector<std::uint16_t>{dns::TIPO_SRV, dns::TIPO_TXT, dns::TIPO_A}));
}

// What arrives 0.3 s into probing, and under which names the service ends.
TEST(MaquinaMdns, ConflitosDuranteASondagem) {
  const auto srv_de_outro = registro(outro("Sala", "outro.local."), dns::TIPO_SRV);
  const auto a_de_outro = registro(outro("Outra", "kestrom-PC.local."), dns::TIPO_A);
  auto adeus = srv_de_outro;
  adeus.ttl = 0;
  const struct {
    const char* caso;
    dns::Registro chega;
    std::string de;
    std::uint16_t porta;
    bool ao_grupo;
    std::string instancia, host;
  } casos[] = {
      {"SRV de outro no nome", srv_de_outro, CELULAR, 5353, true, "Sala-2", "kestrom-PC.local."},
      {"A de outro no host", a_de_outro, CELULAR, 5353, true, "Sala", "kestrom-PC-2.local."},
      {"o nosso próprio registro", registro(SALA, dns::TIPO_SRV), CELULAR, 5353, true, "Sala",
       "kestrom-PC.local."},
      {"um adeus", adeus, CELULAR, 5353, true, "Sala", "kestrom-PC.local."},
      {"de porta que não é 5353", srv_de_outro, CELULAR, 1234, true, "Sala", "kestrom-PC.local."},
      {"ao nosso endereço, de fora da rede", srv_de_outro, "10.99.0.20", 5353, false, "Sala",
       "kestrom-PC.local."},
      {"ao nosso endereço, da rede", srv_de_outro, CELULAR, 5353, false, "Sala-2",
       "kestrom-PC.local."},
      {"ao grupo, de endereço de enlace", srv_de_outro, "169.254.3.4", 5353, true, "Sala-2",
       "kestrom-PC.local."},
  };
  for (const auto& c : casos) {
    auto m = maquina();
    m.registra(0, 1, SALA);
    ate(m, 0, 0.3, nullptr);
    chega(m, 0.3, resposta({c.chega}), c.de, c.porta, c.ao_grupo);
    std::vector<Aviso> avisos;
    const auto envios = ate(m, 0.3, 5, &avisos);
    ASSERT_EQ(avisos.size(), 1u) << c.caso;
    EXPECT_EQ(avisos[0].desfecho, Desfecho::REGISTRADO) << c.caso;
    EXPECT_EQ(avisos[0].servico.instancia, c.instancia) << c.caso;
    EXPECT_EQ(avisos[0].servico.host, c.host) << c.caso;
    EXPECT_EQ(avisos[0].servico.txt, SALA.txt) << c.caso;
    // A rename probes the new names three times from the start.
    const auto sondas = std::count_if(envios.begin(), envios.end(), [](const std::string& e) {
      return e.find(" sonda ") != std::string::npos;
    });
    EXPECT_EQ(sondas, c.instancia == "Sala" && c.host == SALA.host ? 1 : 3) << c.caso;
  }
}

TEST(MaquinaMdns, RenomeacaoQuePassaDe63BytesRecusaORegistro) {
  auto m = maquina();
  Servico longo = SALA;
  longo.instancia = std::string(62, 'a');
  m.registra(0, 3, longo);
  ate(m, 0, 0.3, nullptr);
  chega(m, 0.3, resposta({registro(outro(longo.instancia, "outro.local."), dns::TIPO_SRV)}));
  const auto avisos = m.tira_avisos();
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].id, 3);
  EXPECT_EQ(avisos[0].desfecho, Desfecho::RECUSADO);
  EXPECT_EQ(avisos[0].motivo,
            "o nome \"" + longo.instancia + "-2\" tem 64 bytes e um nome na rede tem no máximo 63");
  EXPECT_EQ(m.prazo(), std::nullopt);
  EXPECT_TRUE(ate(m, 0.3, 5, nullptr).empty());
}

TEST(MaquinaMdns, RegistroQueNaoComeca) {
  const struct {
    Servico servico;
    std::vector<std::string> interfaces;
    Desfecho desfecho;
  } casos[] = {
      {outro("Sala\x01", "kestrom-PC.local.", NOSSO), {NOSSO}, Desfecho::RECUSADO},
      {outro("", "kestrom-PC.local.", NOSSO), {NOSSO}, Desfecho::RECUSADO},
      {SALA, {}, Desfecho::SEM_INTERFACE},
  };
  for (const auto& c : casos) {
    auto m = maquina(c.interfaces);
    m.registra(0, 1, c.servico);
    const auto avisos = m.tira_avisos();
    ASSERT_EQ(avisos.size(), 1u) << c.servico.instancia;
    EXPECT_EQ(avisos[0].desfecho, c.desfecho) << c.servico.instancia;
    EXPECT_FALSE(avisos[0].motivo.empty());
    EXPECT_EQ(m.prazo(), std::nullopt);
  }
}

// Two hosts probing one name at once: the later data wins (RFC 6762 8.2),
// and the loser waits a second before it probes again.
TEST(MaquinaMdns, SondasSimultaneasOPerdedorEsperaUmSegundo) {
  const struct {
    const char* caso;
    std::string endereco_deles;
    double proxima_sonda;
  } casos[] = {
      {"dados deles maiores: perdemos", "10.77.0.200", 1.3},
      {"dados deles menores: ganhamos", "10.77.0.0", 0.5},
  };
  for (const auto& c : casos) {
    auto m = maquina();
    m.registra(0, 1, SALA);
    ate(m, 0, 0.3, nullptr);
    dns::Mensagem sonda;
    sonda.perguntas.push_back({dns::nome_de("kestrom-PC.local."), dns::TIPO_QUALQUER});
    sonda.autoridade.push_back(
        registro(outro("Outra", "kestrom-PC.local.", c.endereco_deles), dns::TIPO_A));
    chega(m, 0.3, sonda);
    EXPECT_EQ(m.prazo(), c.proxima_sonda) << c.caso;
  }
}

TEST(MaquinaMdns, RetiradaDizAdeusComTtlZeroEmTodasAsInterfaces) {
  auto m = maquina({NOSSO, "192.168.5.1"});
  m.registra(0, 1, SALA);
  ate(m, 0, 2, nullptr);
  m.tira_avisos();
  m.retira(10, 1);
  const auto envios = m.tira_envios();
  ASSERT_EQ(envios.size(), 2u);
  std::vector<std::string> por;
  for (const auto& e : envios) {
    por.push_back(e.interface);
    EXPECT_EQ(e.mensagem.respostas.size(), registros_de(SALA).size());
    for (const auto& r : e.mensagem.respostas) EXPECT_EQ(r.ttl, 0u);
  }
  EXPECT_EQ(por, (std::vector<std::string>{NOSSO, "192.168.5.1"}));
  EXPECT_TRUE(m.tira_avisos().empty());  // the owner asked for it

  // Withdrawn while probing: nothing was claimed, so no goodbye.
  m.registra(20, 2, SALA);
  m.avanca(20);
  m.tira_envios();
  m.retira(20.1, std::nullopt);
  EXPECT_TRUE(m.tira_envios().empty());
  EXPECT_EQ(m.tira_avisos().at(0).desfecho, Desfecho::RETIRADO);
  EXPECT_EQ(m.prazo(), std::nullopt);
}

// Who asks, from where, and what the answer is: queries from off the link
// that reach one of our addresses are dropped (RFC 6762 5.5 and 11).
TEST(MaquinaMdns, ConsultasEDeOndeVem) {
  dns::Mensagem pergunta_a;
  pergunta_a.id = 0x1234;
  pergunta_a.perguntas.push_back({dns::nome_de("kestrom-PC.local."), dns::TIPO_A});
  const struct {
    const char* caso;
    std::string de;
    std::uint16_t porta;
    bool ao_grupo;
    std::vector<std::string> envios;
  } casos[] = {
      {"legada da rede ao grupo",
       CELULAR,
       40000,
       true,
       {"para 10.77.0.2:40000 resposta kestrom-PC"}},
      {"legada da rede ao nosso endereço",
       CELULAR,
       40000,
       false,
       {"para 10.77.0.2:40000 resposta kestrom-PC"}},
      {"legada de fora da rede ao nosso endereço", "10.99.0.20", 40000, false, {}},
      {"de fora da rede, de 5353, ao nosso endereço", "10.99.0.20", 5353, false, {}},
      {"de 5353 ao grupo", CELULAR, 5353, true, {NOSSO + " resposta kestrom-PC"}},
      {"de enlace local ao grupo",
       "169.254.9.9",
       40000,
       true,
       {"para 169.254.9.9:40000 resposta kestrom-PC"}},
      {"do próprio computador",
       "127.0.0.1",
       40000,
       false,
       {"para 127.0.0.1:40000 resposta kestrom-PC"}},
  };
  for (const auto& c : casos) {
    auto m = maquina();
    m.registra(0, 1, SALA);
    ate(m, 0, 2, nullptr);
    chega(m, 10, pergunta_a, c.de, c.porta, c.ao_grupo);
    m.avanca(10.2);
    EXPECT_EQ(resumos(m), c.envios) << c.caso;
  }
}

// A name of ours that another host claims after the registration is probed
// again (RFC 6762 9): kept when nobody defends it, renamed when someone does.
TEST(MaquinaMdns, ConflitoDepoisDoRegistroSondaDeNovo) {
  const auto srv_de_outro = registro(outro("Sala", "outro.local."), dns::TIPO_SRV);
  const auto a_de_outro = registro(outro("Outra", "kestrom-PC.local."), dns::TIPO_A);
  const struct {
    const char* caso;
    dns::Registro contradiz;
    bool defende;
    std::string instancia, host;
  } casos[] = {
      {"SRV contraditório, ninguém defende", srv_de_outro, false, "Sala", "kestrom-PC.local."},
      {"SRV contraditório, o outro defende", srv_de_outro, true, "Sala-2", "kestrom-PC.local."},
      {"A contraditório, o outro defende", a_de_outro, true, "Sala", "kestrom-PC-2.local."},
  };
  for (const auto& c : casos) {
    auto m = maquina();
    m.registra(0, 1, SALA);
    std::vector<Aviso> avisos;
    ate(m, 0, 2, &avisos);
    ASSERT_EQ(avisos.size(), 1u);
    chega(m, 10, resposta({c.contradiz}));
    EXPECT_EQ(m.prazo(), 10.0) << c.caso;
    m.avanca(10);
    EXPECT_EQ(resumos(m), std::vector<std::string>{SONDA}) << c.caso;
    if (c.defende) chega(m, 10.1, resposta({c.contradiz}));
    avisos.clear();
    ate(m, 10.1, 14, &avisos);
    ASSERT_EQ(avisos.size(), 1u) << c.caso;
    EXPECT_EQ(avisos[0].id, 1);
    EXPECT_EQ(avisos[0].desfecho, Desfecho::REGISTRADO) << c.caso;
    EXPECT_EQ(avisos[0].servico.instancia, c.instancia) << c.caso;
    EXPECT_EQ(avisos[0].servico.host, c.host) << c.caso;
  }
}

// A link that comes up hears the service announced; one that goes gets
// nothing more.
TEST(MaquinaMdns, InterfacesQueVemEVao) {
  auto m = maquina();
  m.registra(0, 1, SALA);
  ate(m, 0, 2, nullptr);
  m.tira_avisos();
  const std::string nova = "192.168.5.1";
  m.interfaces(10, {NOSSO, nova}, {{NOSSO, 24}, {nova, 24}});
  EXPECT_EQ(ate(m, 10, 12, nullptr),
            (std::vector<std::string>{ANUNCIO, nova + " resposta Sala kestrom-PC", ANUNCIO,
                                      nova + " resposta Sala kestrom-PC"}));
  EXPECT_TRUE(m.tira_avisos().empty());  // same names: nothing to tell

  m.interfaces(20, {nova}, {{nova, 24}});
  EXPECT_TRUE(ate(m, 20, 22, nullptr).empty());
  m.retira(30, 1);
  EXPECT_EQ(resumos(m), (std::vector<std::string>{nova + " adeus Sala kestrom-PC"}));
}

// RFC 6762 8.1: after 15 conflicts within 10 s a host probes at most every
// 5 s, so that two misbehaving hosts do not flood the link.
TEST(MaquinaMdns, QuinzeConflitosEmDezSegundosEsperamCinco) {
  auto m = maquina();
  m.registra(0, 1, SALA);
  double t = 0;
  for (int i = 1; i <= 15; ++i) {
    m.avanca(t);
    m.tira_envios();
    Servico tomado = outro(instancia_da_tentativa("Sala", i), "outro.local.");
    chega(m, t + 0.1, resposta({registro(tomado, dns::TIPO_SRV)}));
    t += 0.1;
    EXPECT_EQ(m.prazo(), i < 15 ? t : t + 5) << i;
  }
}

}  // namespace
}  // namespace rede
