// The Windows notification-area icon under wine, with the real server in app
// mode: started by the real Kestrom-Server.exe (its icon resource 1 is the
// icon) and by a host without icons (the system's application icon). A
// program of ours in the same prefix finds the hidden window by its class and
// sends it the menu's commands, as any program may; wine's own notification
// area shows the icon on a private Xvfb, whose screenshot stays in the
// build's artefatos/ folder. The panel opener is a stand-in that wine's
// browser launcher runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "apoio/abridor_de_teste.h"
#include "apoio/pasta_temporaria.h"
#include "lancador/wine_de_teste.h"

namespace teste {
namespace {

namespace fs = std::filesystem;

constexpr const char* TELA = ":79";
constexpr double LIMITE = 60;
// More than a shutdown, once asked for, takes to end the server under wine
// (2 s seen): a server still running after it was not asked to end.
constexpr double DESLIGAMENTO = 3;

std::unique_ptr<Abridor> ABRIDOR;

fs::path do_pacote(const std::string& nome) { return fs::path(KESTROM_PACOTE_WINDOWS) / nome; }
fs::path janela_da_bandeja() { return da_arvore_windows("testes/windows/janela_da_bandeja.exe"); }
fs::path hospedeiro() { return da_arvore_windows("testes/windows/hospedeiro_python313.exe"); }

std::string le(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// The program of ours that drives the window: its output, or why it failed.
// Its own statuses are 0, 2, 3 and 4; a 1 with no output comes from wine, not
// from it (seen once in a loaded full suite, never alone), and it runs again.
std::string janela(const std::vector<std::string>& pedido) {
  std::vector<std::string> argumentos = {"wine", janela_da_bandeja().string(), "30"};
  argumentos.insert(argumentos.end(), pedido.begin(), pedido.end());
  for (int vez = 1;; ++vez) {
    ProgramaNoWine p(argumentos);
    const auto status = p.espera(LIMITE);
    if (status == 0) return p.saida();
    if (vez == 1 && status == 1 && p.saida().empty()) continue;
    return "janela_da_bandeja terminou com " + (status ? std::to_string(*status) : "nada") + ": " +
           p.saida();
  }
}

// The log without the echo's line about the host's address: wine binds a
// datagram socket on an interface address as 0.0.0.0 tied to the device,
// which collides with the echo's loopback socket on the same port.
std::string registro_de(const fs::path& arquivo) {
  std::istringstream linhas(le(arquivo));
  std::string log;
  for (std::string l; std::getline(linhas, l);)
    if (l.rfind("sem eco em 10.73.0.2:", 0) != 0) log += l + "\n";
  return log;
}

// The log once it holds the tray's first line.
std::string espera_a_bandeja(const fs::path& registro, ProgramaNoWine& servidor) {
  for (int i = 0; i < 600 && !servidor.espera(0); ++i) {
    const std::string log = registro_de(registro);
    if (log.find("bandeja: ") != std::string::npos) return log;
    ::usleep(50'000);
  }
  return registro_de(registro);
}

// The screen of the private display, kept in the build's artefatos/.
void fotografa(const std::string& nome) {
  const fs::path artefatos = fs::path(KESTROM_ARTEFATOS);
  fs::create_directories(artefatos);
  EXPECT_EQ(std::system(("import -display " + std::string(TELA) + " -window root '" +
                         (artefatos / nome).string() + "'")
                            .c_str()),
            0)
      << nome;
}

std::size_t linhas(const std::string& texto) {
  return static_cast<std::size_t>(std::count(texto.begin(), texto.end(), '\n'));
}

const std::string INICIO =
    "sem anúncio na rede (--sem-anuncio): o app só acha este servidor pela procura nos endereços\n"
    "Kestrom servidor 1.3.0: painel e medida em http://127.0.0.1:8787 · eco UDP :9000 · fonte TCP "
    ":9001 · retransmissor da perda UDP :3478\n"
    "Para desligar: o ícone do Kestrom-Server perto do relógio, o botão do painel, ou Ctrl+C no "
    "terminal.\n";
const std::string POSTO = "bandeja: ícone posto\n";
const std::string RECUSADO =
    "bandeja: o Windows não aceitou o ícone (sem área de notificação nesta sessão); a janela "
    "segue\n";

struct Retangulo {
  int esquerda = 0, topo = 0, direita = 0, base = 0;
  bool operator==(const Retangulo&) const = default;
};

// The first line that is four numbers.
Retangulo retangulo(const std::string& texto) {
  std::istringstream linhas(texto);
  for (std::string l; std::getline(linhas, l);) {
    Retangulo r;
    std::istringstream n(l);
    if (n >> r.esquerda >> r.topo >> r.direita >> r.base) return r;
  }
  return {};
}

void xdotool(const std::string& argumentos) {
  ASSERT_EQ(std::system(("xdotool " + argumentos).c_str()), 0) << argumentos;
}

class BandejaNoWine : public testing::Test {
 protected:
  void SetUp() override { PRECISA_DE_WINE(); }

  // The server in app mode, started by `programa` (and its arguments).
  std::unique_ptr<ProgramaNoWine> parte(std::vector<std::string> programa) {
    programa.insert(programa.begin(), "wine");
    programa.insert(programa.end(),
                    {"--sem-navegador", "--sem-anuncio", "--dados", no_windows(_dados)});
    return std::make_unique<ProgramaNoWine>(programa);
  }

  PastaTemporaria _pendrive;
  fs::path _dados = _pendrive.caminho() / "dados";
};

TEST_F(BandejaNoWine, ProgramaDeVerdadeMostraSeuIconeEAtendeOsComandosDaJanela) {
  fs::copy_file(do_pacote("Kestrom-Server.exe"), _pendrive.caminho() / "Kestrom-Server.exe");
  const fs::path registro = _dados / "servidor.log";
  auto servidor = parte({(_pendrive.caminho() / "Kestrom-Server.exe").string()});

  EXPECT_EQ(janela({"acha"}), "título Kestrom-Server\noculta\nde topo\n");
  const std::string log = espera_a_bandeja(registro, *servidor);
  ASSERT_TRUE(log == INICIO + POSTO || log == INICIO + RECUSADO) << log << servidor->saida();
  ASSERT_EQ(log, INICIO + POSTO) << "o wine deste teste mostra a área de notificação";

  const std::string icone =
      janela({"icone", no_windows(_pendrive.caminho() / "Kestrom-Server.exe")});
  EXPECT_EQ(icone.substr(0, icone.find('\n')), "ícone do programa") << icone;
  fotografa("bandeja-wine.png");
  // Hovering shows the tip the shell was given.
  const Retangulo i = retangulo(icone);
  xdotool("mousemove " + std::to_string(i.esquerda + 2) + " " + std::to_string(i.topo + 2) +
          " mousemove " + std::to_string(i.esquerda + i.direita / 2) + " " +
          std::to_string(i.topo + i.base / 2));
  EXPECT_GT(retangulo(janela({"dica"})).direita, 0);
  fotografa("bandeja-wine-dica.png");

  // Handled in turn: had 7 opened anything, its address would come first.
  EXPECT_EQ(janela({"manda", "7"}), "resposta 0\n");
  EXPECT_EQ(janela({"manda", "1"}), "resposta 0\n");
  EXPECT_EQ(ABRIDOR->ate(1), "http://127.0.0.1:8787/\n");
  EXPECT_FALSE(servidor->espera(DESLIGAMENTO)) << "o servidor terminou com 7 ou 1";

  EXPECT_EQ(janela({"manda", "2"}), "resposta 0\n");
  EXPECT_EQ(servidor->espera(LIMITE), 0) << servidor->saida();
  EXPECT_EQ(janela({"sumiu"}), "");
  // The shutdown writes nothing when nothing fails.
  EXPECT_EQ(registro_de(registro), INICIO + POSTO);
  EXPECT_EQ(linhas(le(ABRIDOR->pedidos())), 1u);
}

// python313.dll behind a host of ours, whose executable has no icons.
TEST_F(BandejaNoWine, ExecutavelSemIconeMostraOIconePadrao) {
  auto servidor = parte(
      {hospedeiro().string(), no_windows(KESTROM_PACOTE_WINDOWS), no_windows(_pendrive.caminho())});
  const std::string log = espera_a_bandeja(_dados / "servidor.log", *servidor);
  ASSERT_EQ(log, INICIO + POSTO) << servidor->saida();
  const std::string icone = janela({"icone", no_windows(do_pacote("Kestrom-Server.exe"))});
  EXPECT_EQ(icone.substr(0, icone.find('\n')), "ícone padrão") << icone;
  EXPECT_EQ(janela({"manda", "2"}), "resposta 0\n");
  EXPECT_EQ(servidor->espera(LIMITE), 0) << servidor->saida();
}

// Clicks on wine's notification area, as a user does: either button opens
// the menu, built for that click; a click elsewhere closes it; its last
// entry shuts the server down; no click opens the panel.
TEST_F(BandejaNoWine, CliqueAbreOMenuESuaUltimaEntradaDesligaOServidor) {
  auto servidor = parte(
      {hospedeiro().string(), no_windows(KESTROM_PACOTE_WINDOWS), no_windows(_pendrive.caminho())});
  ASSERT_EQ(espera_a_bandeja(_dados / "servidor.log", *servidor), INICIO + POSTO);
  // "x y largura altura" of the icon's window, after the name of its icon.
  const Retangulo i = retangulo(janela({"icone", no_windows(do_pacote("Kestrom-Server.exe"))}));
  ASSERT_GT(i.direita, 0);
  const std::string no_icone =
      std::to_string(i.esquerda + i.direita / 2) + " " + std::to_string(i.topo + i.base / 2);
  const std::string abertos = le(ABRIDOR->pedidos());

  xdotool("mousemove " + no_icone + " click 3");
  const Retangulo menu = retangulo(janela({"menu"}));
  ASSERT_GT(menu.base, menu.topo);
  fotografa("bandeja-wine-menu.png");
  xdotool("mousemove 700 600 click 1");
  EXPECT_EQ(janela({"sem-menu"}), "");

  xdotool("mousemove " + no_icone + " click 1");
  EXPECT_EQ(retangulo(janela({"menu"})), menu);
  EXPECT_FALSE(servidor->espera(DESLIGAMENTO)) << "o servidor terminou com um clique no ícone";
  xdotool("mousemove " + std::to_string(menu.esquerda + 30) + " " + std::to_string(menu.base - 8) +
          " click 1");
  EXPECT_EQ(servidor->espera(LIMITE), 0) << servidor->saida();
  EXPECT_EQ(le(ABRIDOR->pedidos()), abertos);
}

// A second start while the first runs opens the first one's panel every
// time: the opener has the address before the second process ends.
TEST_F(BandejaNoWine, SegundaPartidaAbreOPainelDaPrimeira) {
  auto servidor = parte(
      {hospedeiro().string(), no_windows(KESTROM_PACOTE_WINDOWS), no_windows(_pendrive.caminho())});
  ASSERT_EQ(espera_a_bandeja(_dados / "servidor.log", *servidor), INICIO + POSTO);
  const std::string antes = le(ABRIDOR->pedidos());
  constexpr int PARTIDAS = 5;
  for (int i = 0; i < PARTIDAS; ++i) {
    ProgramaNoWine segunda({"wine", hospedeiro().string(), no_windows(KESTROM_PACOTE_WINDOWS),
                            no_windows(_pendrive.caminho()), "--sem-anuncio", "--dados",
                            no_windows(_dados)});
    EXPECT_EQ(segunda.espera(LIMITE), 0) << segunda.saida();
  }
  std::string esperado = antes;
  for (int i = 0; i < PARTIDAS; ++i) esperado += "http://127.0.0.1:8787/\n";
  EXPECT_EQ(ABRIDOR->ate(linhas(esperado)), esperado);
  EXPECT_EQ(janela({"manda", "2"}), "resposta 0\n");
  EXPECT_EQ(servidor->espera(LIMITE), 0) << servidor->saida();
}

// Without a display wine creates no window: the tray thread ends with its
// line, and the server runs on, and ends when the panel's button asks.
TEST_F(BandejaNoWine, SemTelaOServidorSegueSemIconeEDesligaPeloPainel) {
  SemTela sem_tela;
  auto servidor = parte(
      {hospedeiro().string(), no_windows(KESTROM_PACOTE_WINDOWS), no_windows(_pendrive.caminho())});
  const std::string log = espera_a_bandeja(_dados / "servidor.log", *servidor);
  const std::string falha = "bandeja: sem o ícone (CreateWindowExW: ";
  ASSERT_EQ(log.substr(0, INICIO.size() + falha.size()), INICIO + falha) << log;
  EXPECT_EQ(log.substr(log.size() - 2), ")\n") << log;
  EXPECT_EQ(linhas(log), linhas(INICIO) + 1) << log;
  FILE* curl = ::popen("curl -s -f -m 10 -X DELETE http://127.0.0.1:8787/api/servidor", "r");
  char resposta[256] = {};
  const std::size_t n = std::fread(resposta, 1, sizeof resposta - 1, curl);
  EXPECT_EQ(::pclose(curl), 0);
  EXPECT_EQ(std::string(resposta, n), "{\"desligando\": true}");
  EXPECT_EQ(servidor->espera(LIMITE), 0) << servidor->saida();
}

}  // namespace
}  // namespace teste

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  teste::ABRIDOR = std::make_unique<teste::Abridor>();
  teste::prepara_wine(
      teste::TELA,
      {teste::do_pacote("Kestrom-Server.exe").string(), teste::do_pacote("python313.dll").string(),
       teste::janela_da_bandeja().string(), teste::hospedeiro().string()});
  // Wine's browser launcher runs the stand-in opener for every address.
  if (teste::sem_wine().empty()) {
    teste::ProgramaNoWine reg({"wine", "reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v",
                               "Browsers", "/d", teste::ABRIDOR->programa().string(), "/f"});
    if (reg.espera(120) != 0) std::fprintf(stderr, "wine reg falhou: %s\n", reg.saida().c_str());
  }
  const int status = RUN_ALL_TESTS();
  teste::encerra_wine();
  teste::ABRIDOR.reset();
  return status;
}
