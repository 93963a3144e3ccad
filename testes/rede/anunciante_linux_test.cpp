#include "servidor/rede/anunciante.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "apoio/anuncio_de_teste.h"

namespace rede {
namespace {

using teste::Anuncio;
using teste::DentroDe;
using teste::eventos;
using teste::IP_CELULAR;
using teste::IP_SERVIDOR;
using teste::linhas_do_par;
using teste::RedeDoServidor;

const std::string HOST = "kestrom-PC.local.";

std::string completo(const std::string& instancia) { return instancia + "." + TIPO; }

// The log lines written while `f` runs.
template <typename F>
std::string registro_de(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

TEST(Anunciante, SemAnuncioSoDizPorQueENaoAbreNada) {
  const FontesDaRede nada_se_le{
      [] {
        ADD_FAILURE() << "leu o endereço";
        return std::optional<std::string>();
      },
      [](std::string_view) { return std::optional<int>(); },
      [] {
        ADD_FAILURE() << "abriu o respondedor";
        return std::shared_ptr<const MapaDePlacas>();
      },
  };
  Anunciante a(false, nada_se_le);
  EXPECT_EQ(a.motivo(), "--sem-anuncio");
  const std::string linha =
      "sem anúncio na rede (--sem-anuncio): o app só acha este servidor pela procura nos "
      "endereços\n";
  for (int vez = 0; vez < 2; ++vez)
    EXPECT_EQ(registro_de([&] { a.anuncia("Sala", 8787, 9000, HOST); }), linha);
  EXPECT_FALSE(a.anunciado());
  EXPECT_FALSE(a.nome_anunciado());
  EXPECT_EQ(registro_de([&] { a.retira(); }), "");
}

TEST(Anunciante, TextoDaBandejaPeloEnderecoDeAgora) {
  const struct {
    std::optional<std::string> endereco;
    std::optional<int> cabo;
    std::string estado;
  } casos[] = {
      {"192.168.0.20", 1, "No ar · 192.168.0.20 · cabo"},
      {"192.168.0.30", 0, "No ar · 192.168.0.30 · Wi-Fi"},
      {"10.0.0.5", std::nullopt, "No ar · 10.0.0.5"},
      {std::nullopt, std::nullopt, "Sem rede"},
  };
  for (const auto& c : casos) {
    Anunciante a(true, {[&] { return c.endereco; },
                        [&](std::string_view e) {
                          EXPECT_EQ(e, c.endereco);
                          return c.cabo;
                        },
                        nullptr});
    EXPECT_EQ(a.texto_da_bandeja("Sala"), (TextoDaBandeja{"Sala", c.estado}));
  }
}

TEST_F(Anuncio, OCelularResolveOServicoEVeOAdeus) {
  RedeDoServidor rede_do_servidor;
  Anunciante a(true, rede_do_servidor.fontes());
  auto navegador =
      par({"navega", "--interface", IP_CELULAR, "--espera", "Sala de estar", "--ate-sumir"});
  ASSERT_TRUE(navegador->espera_saida_com("navegando", 10)) << navegador->saida();

  const auto inicio = std::chrono::steady_clock::now();
  const std::string log = registro_de([&] {
    DentroDe d(servidor);
    a.anuncia("Sala de estar", 8787, 9000, HOST);
  });
  RecordProperty(
      "segundos_do_registro",
      std::to_string(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count()));
  EXPECT_EQ(log, "anunciado na rede como \"Sala de estar\" em 10.77.0.1\n");
  EXPECT_TRUE(a.anunciado());
  EXPECT_EQ(a.nome_anunciado(), "Sala de estar");
  EXPECT_EQ(a.endereco(), IP_SERVIDOR);
  EXPECT_FALSE(a.motivo());
  EXPECT_EQ(a.texto_da_bandeja("outro"),
            (TextoDaBandeja{"Sala de estar", "No ar · 10.77.0.1 · cabo"}));

  ASSERT_TRUE(navegador->espera_saida_com("\"evento\": \"visto\"", 10)) << navegador->saida();
  EXPECT_EQ(registro_de([&] { a.retira(); }), "");
  EXPECT_FALSE(a.anunciado());
  ASSERT_TRUE(navegador->espera_fim(15)) << navegador->saida();

  const auto linhas = linhas_do_par(*navegador);
  const auto vistos = eventos(linhas, "visto", completo("Sala de estar"));
  ASSERT_FALSE(vistos.empty()) << navegador->saida();
  EXPECT_EQ(vistos[0]["host"], HOST);
  EXPECT_EQ(vistos[0]["porta"], 8787);
  EXPECT_EQ(vistos[0]["enderecos"], nlohmann::json::array({IP_SERVIDOR}));
  EXPECT_EQ(vistos[0]["txt"], nlohmann::json::array({"v=1", "eco=9000", "nome=Sala de estar"}));
  EXPECT_EQ(eventos(linhas, "sumiu", completo("Sala de estar")).size(), 1u) << navegador->saida();
}

// avahi, the other common browser, finds the same service. It needs its
// daemon and a system bus on the phone, which the script starts there.
TEST_F(Anuncio, AvahiBrowseTambemAcha) {
  if (std::system("command -v avahi-browse avahi-daemon dbus-daemon >/dev/null 2>&1") != 0) {
    if (teste::em_ci()) FAIL() << "falta avahi (ferramentas/dependencias.sh --testes)";
    GTEST_SKIP() << "falta avahi-browse, avahi-daemon ou dbus-daemon";
  }
  RedeDoServidor rede_do_servidor;
  Anunciante a(true, rede_do_servidor.fontes());
  {
    DentroDe d(servidor);
    a.anuncia("Sala", 8787, 9000, HOST);
  }
  const std::string saida =
      rede->em(celular, "sh " KESTROM_FONTES "/testes/rede/avahi_navega.sh _kestrom._tcp");
  const auto linha =
      saida.find("=;eth0;IPv4;Sala;_kestrom._tcp;local;kestrom-PC.local;10.77.0.1;8787;");
  ASSERT_NE(linha, std::string::npos) << saida;
  const std::string txt = saida.substr(linha, saida.find('\n', linha) - linha);
  for (const char* t : {"\"v=1\"", "\"eco=9000\"", "\"nome=Sala\""})  // avahi lists them last first
    EXPECT_NE(txt.find(t), std::string::npos) << txt;
  a.retira();
}

TEST_F(Anuncio, NomeJaTomadoViraMenos2ComONomeConfiguradoNoTxt) {
  auto dono = par({"navega", "--interface", IP_CELULAR, "--possui", "Sala", "--espera", "Sala-2"});
  ASSERT_TRUE(dono->espera_saida_com("navegando", 15)) << dono->saida();

  RedeDoServidor rede_do_servidor;
  Anunciante a(true, rede_do_servidor.fontes());
  const std::string log = registro_de([&] {
    DentroDe d(servidor);
    a.anuncia("Sala", 8787, 9000, HOST);
  });
  EXPECT_EQ(log, "anunciado na rede como \"Sala-2\" em 10.77.0.1\n");
  EXPECT_EQ(a.nome_anunciado(), "Sala-2");
  EXPECT_EQ(a.texto_da_bandeja("Sala").nome, "Sala-2");

  ASSERT_TRUE(dono->espera_fim(15)) << dono->saida();
  const auto vistos = eventos(linhas_do_par(*dono), "visto", completo("Sala-2"));
  ASSERT_FALSE(vistos.empty()) << dono->saida();
  EXPECT_EQ(vistos[0]["host"], HOST);
  EXPECT_EQ(vistos[0]["txt"], nlohmann::json::array({"v=1", "eco=9000", "nome=Sala"}));
  a.retira();
}

TEST_F(Anuncio, NomeDe62BytesQueConflitaDesligaOAnuncio) {
  const std::string nome(62, 'a');
  auto dono = par({"navega", "--interface", IP_CELULAR, "--possui", nome});
  ASSERT_TRUE(dono->espera_saida_com("navegando", 15)) << dono->saida();

  RedeDoServidor rede_do_servidor;
  Anunciante a(true, rede_do_servidor.fontes());
  const std::string log = registro_de([&] {
    DentroDe d(servidor);
    a.anuncia(nome, 8787, 9000, HOST);
  });
  const std::string motivo = "o sistema recusou o anúncio: o nome \"" + nome +
                             "-2\" tem 64 bytes e um nome na rede tem no máximo 63";
  EXPECT_EQ(log, "sem anúncio na rede (" + motivo + ")\n");
  EXPECT_EQ(a.motivo(), motivo);
  EXPECT_FALSE(a.anunciado());
  EXPECT_EQ(a.texto_da_bandeja(nome).nome, nome);
  // The server goes on; later calls only say why it is not announced.
  EXPECT_EQ(registro_de([&] { a.anuncia(nome, 8787, 9000, HOST); }),
            "sem anúncio na rede (" + motivo +
                "): o app só acha este servidor pela procura nos endereços\n");
}

TEST_F(Anuncio, NomeComCaractereDeControleERecusado) {
  RedeDoServidor rede_do_servidor;
  Anunciante a(true, rede_do_servidor.fontes());
  DentroDe d(servidor);
  EXPECT_EQ(registro_de([&] { a.anuncia("Sala\x01", 8787, 9000, HOST); }),
            "sem anúncio na rede (o sistema recusou o anúncio: o nome do serviço tem um caractere "
            "de controle)\n");
  EXPECT_FALSE(a.anunciado());
}

TEST_F(Anuncio, SemEnderecoEsperaARedeEDepoisAnuncia) {
  RedeDoServidor rede_do_servidor;
  rede_do_servidor.anuncia_em(std::nullopt);
  Anunciante a(true, rede_do_servidor.fontes());
  DentroDe d(servidor);
  EXPECT_EQ(registro_de([&] { a.anuncia("Sala", 8787, 9000, HOST); }),
            "sem endereço de rede para anunciar: o servidor se anuncia quando a rede voltar\n");
  EXPECT_FALSE(a.anunciado());
  EXPECT_FALSE(a.endereco());
  EXPECT_FALSE(a.motivo());
  EXPECT_EQ(a.texto_da_bandeja("Sala"), (TextoDaBandeja{"Sala", "Sem rede"}));

  rede_do_servidor.anuncia_em(IP_SERVIDOR);
  EXPECT_EQ(registro_de([&] { a.anuncia("Sala", 8787, 9000, HOST); }),
            "anunciado na rede como \"Sala\" em 10.77.0.1\n");
  EXPECT_TRUE(a.anunciado());
  a.retira();
}

TEST_F(Anuncio, EnderecoNovoRetiraOVelhoEAnunciaONovo) {
  rede->em(servidor, "ip addr add 10.77.0.3/24 dev eth0");
  RedeDoServidor rede_do_servidor({IP_SERVIDOR, "10.77.0.3"});
  Anunciante a(true, rede_do_servidor.fontes());
  auto navegador =
      par({"navega", "--interface", IP_CELULAR, "--espera", "Sala", "--com-endereco", "10.77.0.3"});
  ASSERT_TRUE(navegador->espera_saida_com("navegando", 10)) << navegador->saida();
  {
    DentroDe d(servidor);
    a.anuncia("Sala", 8787, 9000, HOST);
  }
  ASSERT_TRUE(navegador->espera_saida_com("10.77.0.1", 10)) << navegador->saida();

  rede_do_servidor.anuncia_em("10.77.0.3");
  EXPECT_EQ(registro_de([&] { a.anuncia("Sala", 8787, 9000, HOST); }),
            "anunciado na rede como \"Sala\" em 10.77.0.3\n");
  EXPECT_EQ(a.endereco(), "10.77.0.3");
  ASSERT_TRUE(navegador->espera_fim(15)) << navegador->saida();
  const auto vistos = eventos(linhas_do_par(*navegador), "visto", completo("Sala"));
  ASSERT_FALSE(vistos.empty());
  EXPECT_EQ(vistos.back()["enderecos"], nlohmann::json::array({"10.77.0.3"})) << navegador->saida();
  a.retira();
}

// A fresh browser on the phone finds the service at `endereco`.
void celular_acha(Anuncio& t, std::unique_ptr<teste::Processo> navegador,
                  const std::string& endereco) {
  ASSERT_EQ(navegador->espera_fim(20), 0) << navegador->saida();
  const auto vistos = eventos(linhas_do_par(*navegador), "visto", completo("Sala"));
  ASSERT_FALSE(vistos.empty()) << navegador->saida();
  EXPECT_EQ(vistos.back()["enderecos"], nlohmann::json::array({endereco})) << navegador->saida();
  (void)t;
}

// The announcement lives through what happens to its address: it changes,
// goes and comes back, or its link is pulled while another stays. Each time
// the main loop would find the announced address changed and call again.
TEST_F(Anuncio, AnuncioSobreviveAoEnderecoQueMudaSomeEVolta) {
  const std::string espera =
      "sem endereço de rede para anunciar: o servidor se anuncia quando a rede voltar\n";
  const struct {
    const char* caso;
    std::string no_servidor, no_celular;
    std::optional<std::string> anunciado;
  } passos[] = {
      {"o endereço muda", "ip addr del 10.77.0.1/24 dev eth0 && ip addr add 10.77.0.5/24 dev eth0",
       "", "10.77.0.5"},
      {"o endereço some", "ip addr flush dev eth0", "", std::nullopt},
      {"e volta", "ip addr add 10.77.0.5/24 dev eth0", "", "10.77.0.5"},
      {"um segundo enlace leva o anúncio",
       "ip link add eth1 type veth peer name eth1 netns " + celular +
           " && ip addr add 10.78.0.1/24 dev eth1 && ip link set eth1 up",
       "ip addr add 10.78.0.2/24 dev eth1 && ip link set eth1 up", "10.78.0.1"},
      {"e sai", "ip link del eth1", "", "10.77.0.5"},
  };
  RedeDoServidor rede_do_servidor;
  rede_do_servidor.le_o_sistema();
  Anunciante a(true, rede_do_servidor.fontes());
  {
    DentroDe d(servidor);
    ASSERT_EQ(registro_de([&] { a.anuncia("Sala", 8787, 9000, HOST); }),
              "anunciado na rede como \"Sala\" em 10.77.0.1\n");
  }
  for (const auto& p : passos) {
    rede->em(servidor, p.no_servidor);
    if (!p.no_celular.empty()) rede->em(celular, p.no_celular);
    rede_do_servidor.anuncia_em(p.anunciado);
    const std::string log = registro_de([&] { a.anuncia("Sala", 8787, 9000, HOST); });
    EXPECT_FALSE(a.motivo()) << p.caso << ": " << *a.motivo();
    if (!p.anunciado) {
      EXPECT_EQ(log, espera) << p.caso;
      EXPECT_FALSE(a.anunciado()) << p.caso;
      continue;
    }
    EXPECT_EQ(log, "anunciado na rede como \"Sala\" em " + *p.anunciado + "\n") << p.caso;
    SCOPED_TRACE(p.caso);
    celular_acha(*this,
                 par({"navega", "--interface", IP_CELULAR, "--espera", "Sala", "--com-endereco",
                      *p.anunciado}),
                 *p.anunciado);
  }
  a.retira();
}

// A link that comes up while the server runs is joined at the next reading
// of the interfaces, and a phone there finds the service.
TEST_F(Anuncio, EnlaceQueSobeDepoisEServido) {
  RedeDoServidor rede_do_servidor;
  rede_do_servidor.le_o_sistema();
  Anunciante a(true, rede_do_servidor.fontes());
  {
    DentroDe d(servidor);
    a.anuncia("Sala", 8787, 9000, HOST);
  }
  ASSERT_TRUE(a.anunciado());
  rede->em(servidor, "ip link add eth1 type veth peer name eth1 netns " + celular +
                         " && ip addr add 10.78.0.1/24 dev eth1 && ip link set eth1 up");
  rede->em(celular, "ip addr add 10.78.0.2/24 dev eth1 && ip link set eth1 up");
  celular_acha(*this,
               par({"navega", "--interface", "10.78.0.2", "--espera", "Sala", "--com-endereco",
                    IP_SERVIDOR}),
               IP_SERVIDOR);
  a.retira();
}

// Most Linux desktops run avahi-daemon, which shares port 5353 with the
// server: an answer sent by unicast to that port reaches only one of the
// two. The name held on the phone must still be seen as taken.
TEST_F(Anuncio, ConflitoVistoComAvahiNoMesmoComputador) {
  if (std::system("command -v avahi-daemon dbus-daemon >/dev/null 2>&1") != 0) {
    if (teste::em_ci()) FAIL() << "falta avahi (ferramentas/dependencias.sh --testes)";
    GTEST_SKIP() << "falta avahi-daemon ou dbus-daemon";
  }
  struct Avahi {
    std::unique_ptr<teste::Processo> p;
    ~Avahi() {  // its daemons outlive a killed shell: it stops them itself
      p->sinal(SIGTERM);
      p->espera_fim(10);
    }
  } avahi{std::make_unique<teste::Processo>(
      std::vector<std::string>{"sh", KESTROM_FONTES "/testes/rede/avahi_no_servidor.sh"},
      servidor)};
  ASSERT_TRUE(avahi.p->espera_saida_com("avahi no ar", 10)) << avahi.p->saida();
  auto dono = par({"navega", "--interface", IP_CELULAR, "--possui", "Sala", "--espera", "Sala-2"});
  ASSERT_TRUE(dono->espera_saida_com("navegando", 15)) << dono->saida();

  RedeDoServidor rede_do_servidor;
  Anunciante a(true, rede_do_servidor.fontes());
  const std::string log = registro_de([&] {
    DentroDe d(servidor);
    a.anuncia("Sala", 8787, 9000, HOST);
  });
  EXPECT_EQ(log, "anunciado na rede como \"Sala-2\" em 10.77.0.1\n");
  a.retira();
}

}  // namespace
}  // namespace rede
