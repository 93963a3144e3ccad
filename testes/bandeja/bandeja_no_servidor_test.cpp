// The icon and the warning of the real server in app mode, as a desktop
// sees them: the server in a network namespace, a private session bus, our
// watcher in python3-dbus, and python3-dbusmock's notification daemon.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "apoio/abridor_de_teste.h"
#include "apoio/barramento_de_teste.h"
#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"
#include "plataforma/soquete.h"

namespace teste {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const std::string SEM_VIGIA =
    "bandeja: sem o ícone perto do relógio (a área de trabalho não tem onde mostrá-lo: The name "
    "org.kde.StatusNotifierWatcher was not provided by any .service files)\n";
const std::string POSTO = "bandeja: ícone posto\n";

std::string le(const fs::path& arquivo) {
  std::ifstream f(arquivo);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::size_t conta(const std::string& texto, const std::string& trecho) {
  std::size_t n = 0;
  for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

class BandejaNoServidor : public ::testing::Test {
 protected:
  void SetUp() override { PRECISA_DE_NAMESPACES(); }

  void sobe() {
    ServidorDeTeste::Abertura a;
    a.json = "";
    a.barramento = bus.endereco();
    a.ambiente = {abridor.path()};
    a.argumentos = {"--pacote", pacote.caminho().string()};
    servidor = std::make_unique<ServidorDeTeste>(a);
  }
  std::string registro() const { return le(servidor->pasta() / "servidor.log"); }
  // Waits (10 s at most) until the log holds `trecho` `vezes` times.
  bool no_registro(const std::string& trecho, std::size_t vezes = 1) const {
    for (int i = 0; i < 500 && conta(registro(), trecho) < vezes; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return conta(registro(), trecho) >= vezes;
  }
  std::unique_ptr<Processo> vigia(std::vector<std::string> extra = {}) {
    std::vector<std::string> a = {"vigia.py", bus.endereco()};
    a.insert(a.end(), extra.begin(), extra.end());
    auto p = bus.par(a);
    EXPECT_FALSE(espera_linha(*p, {{"pronto", "org.kde.StatusNotifierWatcher"}}).is_null())
        << p->saida();
    return p;
  }

  BarramentoDeTeste bus;
  PastaTemporaria pacote;
  Abridor abridor;
  std::unique_ptr<ServidorDeTeste> servidor;
};

// The watcher that is there, one that restarts, and one that comes after
// the server: the item registers with each and the log says so.
TEST_F(BandejaNoServidor, RegistraComCadaVigia) {
  auto primeiro = vigia();
  sobe();
  ASSERT_TRUE(no_registro(POSTO)) << registro();
  const json registro_feito = espera_linha(*primeiro, {{"titulo", "Kestrom-Server"}});
  ASSERT_FALSE(registro_feito.is_null()) << primeiro->saida();
  EXPECT_EQ(registro_feito["dica"], "Sem rede");
  EXPECT_EQ(registro_feito["registro"].get<std::string>().rfind("org.kde.StatusNotifierItem-", 0),
            0u);
  primeiro.reset();
  auto segundo = vigia();
  EXPECT_TRUE(no_registro(POSTO, 2)) << registro();
  EXPECT_EQ(registro().find("bandeja: sem o ícone"), std::string::npos) << registro();
}

TEST_F(BandejaNoServidor, VigiaQueChegaDepoisDoServidor) {
  sobe();
  ASSERT_TRUE(no_registro(SEM_VIGIA)) << registro();
  auto tardio = vigia();
  EXPECT_TRUE(no_registro(POSTO)) << registro();
  EXPECT_LT(registro().find(SEM_VIGIA), registro().find(POSTO));
}

TEST_F(BandejaNoServidor, VigiaQueRecusaOItem) {
  auto recusa = vigia({"--recusa"});
  sobe();
  EXPECT_TRUE(
      no_registro("bandeja: sem o ícone perto do relógio (a área de trabalho não tem onde "
                  "mostrá-lo: recusado pelo teste)\n"))
      << registro();
  EXPECT_EQ(conta(registro(), POSTO), 0u);
}

// "Abrir o painel" asks the system's opener for the panel; "Desligar o
// servidor" ends the server as the panel's button does, with status 0.
TEST_F(BandejaNoServidor, MenuAbreOPainelEDesligaOServidor) {
  auto v = vigia();
  sobe();
  const json feito = espera_linha(*v, {{"titulo", "Kestrom-Server"}});
  ASSERT_FALSE(feito.is_null()) << v->saida();
  const std::string item = feito["registro"];
  const auto clique = [](int id) {
    return json{"/MenuBar", "com.canonical.dbusmenu", "Event", "isvu",
                "[" + std::to_string(id) + ", 'clicked', dbus.Int32(0, variant_level=1), 0]"};
  };
  EXPECT_EQ(bus.chama(item, {clique(4)}).at(0), json({{"retorno", json::array()}}));
  EXPECT_EQ(abridor.ate(1), "http://127.0.0.1:8787/\n");
  EXPECT_EQ(bus.chama(item, {clique(5)}).at(0), json({{"retorno", json::array()}}));
  EXPECT_EQ(servidor->processo().espera_fim(10), 0) << registro();
  EXPECT_EQ(registro().find("bandeja: sem o ícone ("), std::string::npos) << registro();
  EXPECT_EQ(registro().find("erro"), std::string::npos) << registro();
}

// The warning of a taken port reaches the desktop as one notification with
// exactly the eight arguments; the log keeps the text.
TEST_F(BandejaNoServidor, AvisoNaTelaViraNotificacao) {
  auto notificacoes = bus.par({"-m", "dbusmock", "--template", "notification_daemon"});
  RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("servidor", {});
  plataforma::Soquete ocupante;
  {
    DentroDe dentro(ns);
    ocupante = plataforma::Soquete::tcp();
  }
  ocupante.liga("0.0.0.0", 8787);
  ocupante.escuta(1);
  PastaTemporaria dados;
  const std::string aviso =
      "Kestrom-Server não abriu: a porta 8787 está em uso por outro programa. Feche esse programa "
      "e abra de novo.";
  const json pergunta = {"/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock",
                         "GetMethodCalls", "s", "['Notify']"};
  ASSERT_EQ(bus.chama("org.freedesktop.Notifications", {pergunta}).at(0),
            json({{"retorno", json::array({json::array()})}}))
      << notificacoes->saida();
  Processo p({"env", "DBUS_SESSION_BUS_ADDRESS=" + bus.endereco(), KESTROM_EXECUTAVEL, "--pacote",
              pacote.caminho().string(), "--dados", dados.caminho().string(), "--sem-anuncio",
              "--sem-navegador"},
             ns);
  EXPECT_EQ(p.espera_fim(10), 3);
  const std::string log = le(dados.caminho() / "servidor.log");
  EXPECT_NE(log.find(aviso + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("o aviso não chegou à tela"), std::string::npos) << log;

  const json chamadas = bus.chama("org.freedesktop.Notifications", {pergunta}).at(0);
  ASSERT_EQ(chamadas["retorno"][0].size(), 1u) << chamadas;
  const json argumentos = chamadas["retorno"][0][0][1];
  const auto v = [](const std::string& s, json valor) {
    return json({{"v", s}, {"valor", valor}});
  };
  EXPECT_EQ(argumentos, json({v("s", "Kestrom-Server"), v("u", 0), v("s", "dialog-warning"),
                              v("s", "Kestrom-Server"), v("s", aviso), v("as", json::array()),
                              v("a{sv}", json::object()), v("i", -1)}));
}

}  // namespace
}  // namespace teste
