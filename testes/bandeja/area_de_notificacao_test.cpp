// The icon on a real desktop: xfce4-panel's status tray, which hosts
// status-notifier items, on a virtual display of its own (Xvfb, on the
// first display number free, since every helper's suite runs it), with
// the real server in app mode. The tray draws the icon from our pixmaps
// (the item names no themed icon), and a click on the menu's "Desligar o
// servidor", through xdotool, ends the server. The screenshots stay in the
// build's artefatos/ folder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "apoio/abridor_de_teste.h"
#include "apoio/barramento_de_teste.h"
#include "apoio/pasta_temporaria.h"
#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"

namespace teste {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const int LARGURA = 320;
const int ALTURA = 240;
const int PAINEL = 48;  // the panel's height, as painel_xfce.xml sets it

struct Ponto {
  int x;
  int y;
};

// The screen as `import` writes it in PPM: 8-bit RGB rows from the top.
class Tela {
 public:
  Tela(const std::string& tela, const fs::path& png) {
    const fs::path ppm = _pasta.caminho() / "tela.ppm";
    Processo p({"import", "-display", tela, "-window", "root", "-depth", "8", ppm.string()});
    if (p.espera_fim(30) != 0) throw std::runtime_error("import falhou: " + p.saida());
    Processo c({"/usr/bin/convert", ppm.string(), png.string()});
    c.espera_fim(30);
    std::ifstream f(ppm, std::ios::binary);
    std::string tipo;
    int maximo = 0;
    f >> tipo >> _largura >> _altura >> maximo;
    f.get();
    _rgb.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (tipo != "P6" || maximo != 255 || _rgb.size() != std::size_t(3 * _largura * _altura))
      throw std::runtime_error("PPM inesperado de import");
  }
  int r(int x, int y) const { return byte(x, y, 0); }
  int g(int x, int y) const { return byte(x, y, 1); }
  int b(int x, int y) const { return byte(x, y, 2); }
  // The middle of the pixels of the icon's orange (#f6821f, lighter where the
  // tray's scaling blends it with the white tile) in the panel.
  std::optional<Ponto> laranja() const {
    long sx = 0, sy = 0, n = 0;
    for (int y = 0; y < PAINEL; ++y)
      for (int x = 0; x < _largura; ++x)
        if (r(x, y) > 200 && r(x, y) - b(x, y) > 80 && r(x, y) - g(x, y) > 30) {
          sx += x;
          sy += y;
          ++n;
        }
    if (n < 10) return std::nullopt;
    return Ponto{int(sx / n), int(sy / n)};
  }
  // The rows of dark text in column band [x0, x1) below the panel, grouped
  // into lines: the menu's active entries (grayed ones are lighter).
  std::vector<Ponto> linhas_escuras(int x0, int x1) const {
    std::vector<Ponto> linhas;
    int inicio = -1;
    for (int y = PAINEL; y <= _altura; ++y) {
      bool escura = false;
      for (int x = x0; y < _altura && x < x1 && !escura; ++x)
        escura = r(x, y) + g(x, y) + b(x, y) < 3 * 90 && claro_em_volta(x, y);
      if (escura && inicio < 0) inicio = y;
      if (!escura && inicio >= 0) {
        linhas.push_back({x0, (inicio + y) / 2});
        inicio = -1;
      }
    }
    return linhas;
  }

 private:
  int byte(int x, int y, int c) const {
    return static_cast<unsigned char>(_rgb[std::size_t(3 * (y * _largura + x) + c)]);
  }
  // A stroke of text on the menu's light ground, with it on both sides: not
  // the black of the empty screen beside the menu.
  bool claro_em_volta(int x, int y) const {
    const auto claro = [&](int xx) {
      xx = std::clamp(xx, 0, _largura - 1);
      return r(xx, y) + g(xx, y) + b(xx, y) > 3 * 200;
    };
    bool esquerda = false, direita = false;
    for (int d = 1; d <= 6; ++d) {
      esquerda = esquerda || claro(x - d);
      direita = direita || claro(x + d);
    }
    return esquerda && direita;
  }
  PastaTemporaria _pasta;
  int _largura = 0;
  int _altura = 0;
  std::string _rgb;
};

std::string le(const fs::path& arquivo) {
  std::ifstream f(arquivo);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void xdotool(const std::string& tela, std::vector<std::string> argumentos) {
  argumentos.insert(argumentos.begin(), {"env", "DISPLAY=" + tela, "xdotool"});
  Processo p(argumentos);
  ASSERT_EQ(p.espera_fim(30), 0) << p.saida();
}

TEST(AreaDeNotificacao, PainelDoXfceMostraOIconeEDesligaPeloMenu) {
  PRECISA_DE_NAMESPACES();
  const fs::path artefatos = fs::path(KESTROM_ARTEFATOS);
  fs::create_directories(artefatos);
  // Declared before the display, so that they end after it: the panel's
  // plugin process, a child of its own, goes with the display.
  std::unique_ptr<Processo> painel, xfconfd;
  Processo xvfb({"Xvfb", "-displayfd", "1", "-screen", "0",
                 std::to_string(LARGURA) + "x" + std::to_string(ALTURA) + "x24", "-nolisten",
                 "tcp"});
  std::string tela;
  for (int i = 0; i < 500 && tela.empty() && !xvfb.espera_fim(0); ++i) {
    std::istringstream saida(xvfb.saida());
    for (std::string linha; std::getline(saida, linha) && saida.good();)
      if (!linha.empty() && linha.find_first_not_of("0123456789") == std::string::npos)
        tela = ":" + linha;
    if (tela.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(tela.empty()) << xvfb.saida();

  BarramentoDeTeste bus;
  PastaTemporaria casa;
  const fs::path canal = casa.caminho() / "config" / "xfce4" / "xfconf" / "xfce-perchannel-xml";
  fs::create_directories(canal);
  fs::copy_file(fs::path(KESTROM_FONTES) / "testes" / "bandeja" / "painel_xfce.xml",
                canal / "xfce4-panel.xml");
  const std::vector<std::string> ambiente = {
      "env",
      "DBUS_SESSION_BUS_ADDRESS=" + bus.endereco(),
      "DISPLAY=" + tela,
      "HOME=" + casa.caminho().string(),
      "XDG_CONFIG_HOME=" + (casa.caminho() / "config").string(),
      "GSETTINGS_BACKEND=memory",
      "NO_AT_BRIDGE=1"};
  const auto com_ambiente = [&ambiente](std::vector<std::string> comando) {
    comando.insert(comando.begin(), ambiente.begin(), ambiente.end());
    return comando;
  };
  xfconfd =
      std::make_unique<Processo>(com_ambiente({"/usr/lib/x86_64-linux-gnu/xfce4/xfconf/xfconfd"}));
  // Its output in a file: the plugin process it starts must not hold our pipe.
  const fs::path saida_do_painel = casa.caminho() / "painel.log";
  painel = std::make_unique<Processo>(com_ambiente(
      {"sh", "-c",
       "exec xfce4-panel --disable-wm-check >'" + saida_do_painel.string() + "' 2>&1"}));
  // The tray is the desktop's watcher: once it owns the name it hosts items.
  ASSERT_EQ(
      bus.chama("org.kde.StatusNotifierWatcher",
                {json{"/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get", "ss",
                      "['org.kde.StatusNotifierWatcher', 'IsStatusNotifierHostRegistered']"}})
          .at(0),
      json({{"retorno", json::array({{{"v", "b"}, {"valor", true}}})}}))
      << le(saida_do_painel);
  EXPECT_FALSE(Tela(tela, artefatos / "bandeja-antes.png").laranja());

  PastaTemporaria pacote;
  Abridor abridor;
  ServidorDeTeste::Abertura a;
  a.json = "";
  a.barramento = bus.endereco();
  a.ambiente = {abridor.path()};
  a.argumentos = {"--pacote", pacote.caminho().string()};
  ServidorDeTeste servidor(a);
  const fs::path registro = servidor.pasta() / "servidor.log";

  std::optional<Ponto> icone;
  for (int i = 0; i < 100 && !icone; ++i) {
    icone = Tela(tela, artefatos / "bandeja-no-painel.png").laranja();
    if (!icone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(icone) << le(registro) << le(saida_do_painel);
  EXPECT_NE(le(registro).find("bandeja: ícone posto\n"), std::string::npos) << le(registro);

  xdotool(tela, {"mousemove", std::to_string(icone->x), std::to_string(icone->y), "click", "1"});
  std::vector<Ponto> ativas;
  for (int i = 0; i < 100 && ativas.size() != 2; ++i) {
    ativas = Tela(tela, artefatos / "bandeja-menu.png").linhas_escuras(icone->x + 12, LARGURA);
    if (ativas.size() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // "Abrir o painel", then "Desligar o servidor".
  ASSERT_EQ(ativas.size(), 2u);
  xdotool(tela, {"mousemove", std::to_string(ativas[1].x + 10), std::to_string(ativas[1].y),
                 "click", "1"});
  EXPECT_EQ(servidor.processo().espera_fim(10), 0) << le(registro);
  EXPECT_EQ(le(registro).find("bandeja: sem o ícone"), std::string::npos) << le(registro);
  EXPECT_EQ(le(abridor.pedidos()), "");

  Processo sai(com_ambiente({"xfce4-panel", "--quit"}));
  sai.espera_fim(10);
  painel->espera_fim(10);
}

}  // namespace
}  // namespace teste
