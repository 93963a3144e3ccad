// The icon's item and menu as a desktop sees them on the session bus: a
// private bus, python3-dbus as the desktop's side (the watcher and the
// calls), the module with texts and actions of the test's own.
#include "bandeja/bandeja_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "apoio/barramento_de_teste.h"
#include "apoio/pasta_temporaria.h"
#include "bandeja/imagens.h"
#include "plataforma/evento.h"

namespace teste {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const std::string I_ITEM = "org.kde.StatusNotifierItem";
const std::string I_MENU = "com.canonical.dbusmenu";
const std::string I_PROPS = "org.freedesktop.DBus.Properties";
const std::string DESCONHECIDO = "org.freedesktop.DBus.Error.UnknownMethod";

std::string hex(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  static const char* digitos = "0123456789abcdef";
  std::string texto;
  for (const unsigned char c : bytes) {
    texto += digitos[c >> 4];
    texto += digitos[c & 15];
  }
  return texto;
}

json v(const std::string& assinatura, json valor) { return {{"v", assinatura}, {"valor", valor}}; }
json retorno(json valores) { return {{"retorno", valores}}; }
json erro(const std::string& nome) { return {{"erro", nome}}; }
json chamada(const std::string& caminho, const std::string& interface, const std::string& membro,
             const std::string& assinatura = "", const std::string& args = "") {
  return {caminho, interface, membro, assinatura, args};
}

class BandejaLinux : public ::testing::Test {
 protected:
  void inicia(const fs::path& aqui = KESTROM_PROGRAMA) {
    icone = bandeja::inicia_no_barramento(
        bus.endereco(), aqui,
        [this] {
          std::lock_guard<std::mutex> g(trava);
          return textos;
        },
        [this] { ++aberturas; }, [this] { ++desligamentos; });
  }
  void muda_estado(const std::string& estado) {
    std::lock_guard<std::mutex> g(trava);
    textos.estado = estado;
  }
  std::vector<json> chama(const std::vector<json>& chamadas) { return bus.chama(NOME, chamadas); }
  json chama_uma(const json& c) { return chama(std::vector<json>{c}).at(0); }

  const std::string NOME = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  BarramentoDeTeste bus;
  std::mutex trava;
  bandeja::Textos textos{"Kestrom-Server da sala", "Sem rede"};
  std::atomic<int> aberturas{0};
  std::atomic<int> desligamentos{0};
  std::unique_ptr<bandeja::Icone> icone;
};

json propriedades_do_item(const std::string& estado, const json& pixmaps) {
  return json::object({
      {"Category", v("s", "ApplicationStatus")},
      {"Id", v("s", "kestrom-server")},
      {"Title", v("s", "Kestrom-Server")},
      {"Status", v("s", "Active")},
      {"WindowId", v("i", 0)},
      {"IconName", v("s", "")},
      {"IconThemePath", v("s", "")},
      {"IconPixmap", v("a(iiay)", pixmaps)},
      {"OverlayIconName", v("s", "")},
      {"AttentionIconName", v("s", "")},
      {"ToolTip", v("(sa(iiay)ss)", {"", json::array(), "Kestrom-Server", estado})},
      {"ItemIsMenu", v("b", true)},
      {"Menu", v("o", "/MenuBar")},
  });
}

json entrada(int id, json propriedades) { return {id, propriedades}; }

json entradas(const std::string& nome, const std::string& estado) {
  return {
      entrada(1, {{"label", v("s", nome)}, {"enabled", v("b", false)}}),
      entrada(2, {{"label", v("s", estado)}, {"enabled", v("b", false)}}),
      entrada(3, {{"type", v("s", "separator")}}),
      entrada(4, {{"label", v("s", "Abrir o painel")}}),
      entrada(5, {{"label", v("s", "Desligar o servidor")}}),
  };
}

json layout(int revisao, const std::string& nome, const std::string& estado) {
  json filhos = json::array();
  for (const json& e : entradas(nome, estado))
    filhos.push_back(v("(ia{sv}av)", {e[0], e[1], json::array()}));
  return {revisao, {0, {{"children-display", v("s", "submenu")}}, filhos}};
}

// Every property in the order of GetAll, the same one by one, on any path;
// the tooltip follows the state at each read.
TEST_F(BandejaLinux, PropriedadesDoItemEDoMenu) {
  inicia();
  const fs::path icones = fs::path(KESTROM_PROGRAMA) / "icones";
  const json pixmaps = {{32, 32, hex(icones / "bandeja-linux-32.argb")},
                        {64, 64, hex(icones / "bandeja-linux-64.argb")}};
  ASSERT_EQ(pixmaps[0][2].get<std::string>().size(), 2u * 4096);
  ASSERT_EQ(pixmaps[1][2].get<std::string>().size(), 2u * 16384);
  const json item = propriedades_do_item("Sem rede", pixmaps);
  const json menu = {{"Version", v("u", 3)},
                     {"TextDirection", v("s", "ltr")},
                     {"Status", v("s", "normal")},
                     {"IconThemePath", v("as", json::array())}};

  std::vector<json> chamadas;
  for (const std::string caminho : {"/StatusNotifierItem", "/MenuBar", "/outro"}) {
    chamadas.push_back(chamada(caminho, I_PROPS, "GetAll", "s", "['" + I_ITEM + "']"));
    chamadas.push_back(chamada(caminho, I_PROPS, "GetAll", "s", "['" + I_MENU + "']"));
  }
  chamadas.push_back(chamada("/StatusNotifierItem", I_PROPS, "GetAll", "s", "['']"));
  chamadas.push_back(chamada("/StatusNotifierItem", I_PROPS, "GetAll"));
  const std::vector<json> todas = chama(chamadas);
  ASSERT_EQ(todas.size(), 8u);
  for (int i = 0; i < 6; i += 2) {
    EXPECT_EQ(todas[i], retorno(json::array({item}))) << i;
    EXPECT_EQ(todas[i + 1], retorno(json::array({menu}))) << i;
  }
  EXPECT_EQ(todas[6], retorno(json::array({item})));
  EXPECT_EQ(todas[7], retorno(json::array({item})));
  std::vector<std::string> ordem;
  for (const auto& [nome, valor] : todas[0]["retorno"][0].items()) ordem.push_back(nome);
  EXPECT_EQ(ordem,
            (std::vector<std::string>{"Category", "Id", "Title", "Status", "WindowId", "IconName",
                                      "IconThemePath", "IconPixmap", "OverlayIconName",
                                      "AttentionIconName", "ToolTip", "ItemIsMenu", "Menu"}));

  std::vector<json> uma_a_uma;
  for (const auto& [nome, valor] : item.items())
    uma_a_uma.push_back(
        chamada("/StatusNotifierItem", I_PROPS, "Get", "ss", "['" + I_ITEM + "', '" + nome + "']"));
  for (const auto& [nome, valor] : menu.items())
    uma_a_uma.push_back(
        chamada("/MenuBar", I_PROPS, "Get", "ss", "['" + I_MENU + "', '" + nome + "']"));
  const std::vector<json> respostas = chama(uma_a_uma);
  std::size_t i = 0;
  for (const auto& [nome, valor] : item.items())
    EXPECT_EQ(respostas.at(i++), retorno(json::array({valor})));
  for (const auto& [nome, valor] : menu.items())
    EXPECT_EQ(respostas.at(i++), retorno(json::array({valor})));

  muda_estado("No ar · 192.168.0.20 · cabo");
  EXPECT_EQ(chama_uma(chamada("/StatusNotifierItem", I_PROPS, "Get", "ss",
                              "['" + I_ITEM + "', 'ToolTip']")),
            retorno(json::array({v("(sa(iiay)ss)", {"", json::array(), "Kestrom-Server",
                                                    "No ar · 192.168.0.20 · cabo"})})));
}

// A property that is not there, asked in any way, is the UnknownProperty
// error; GetAll never fails.
TEST_F(BandejaLinux, PropriedadeDesconhecida) {
  inicia();
  const std::string sem = "org.freedesktop.DBus.Error.UnknownProperty";
  const std::vector<json> r = chama({
      chamada("/StatusNotifierItem", I_PROPS, "Get", "ss", "['" + I_ITEM + "', 'Nada']"),
      chamada("/StatusNotifierItem", I_PROPS, "Get", "ss", "['" + I_ITEM + "', 'Version']"),
      chamada("/MenuBar", I_PROPS, "Get", "ss", "['" + I_MENU + "', 'Title']"),
      chamada("/StatusNotifierItem", I_PROPS, "Get", "s", "['" + I_ITEM + "']"),
      chamada("/StatusNotifierItem", I_PROPS, "Get", "ii", "[1, 2]"),
      chamada("/StatusNotifierItem", I_PROPS, "Get"),
      chamada("/StatusNotifierItem", I_PROPS, "GetAll", "i", "[7]"),
  });
  ASSERT_EQ(r.size(), 7u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r[i], erro(sem)) << i;
  EXPECT_TRUE(r[6].contains("retorno")) << r[6];
}

// Without the image files the icon has no pixmaps, and says so with an
// empty list rather than failing.
TEST_F(BandejaLinux, SemAsImagensOIconePixmapEhVazio) {
  PastaTemporaria vazia;
  inicia(vazia.caminho());
  EXPECT_EQ(chama_uma(chamada("/StatusNotifierItem", I_PROPS, "Get", "ss",
                              "['" + I_ITEM + "', 'IconPixmap']")),
            retorno(json::array({v("a(iiay)", json::array())})));
}

TEST_F(BandejaLinux, MenuComSuasCincoEntradas) {
  inicia();
  const std::string nome = textos.nome;
  const std::vector<json> r = chama({
      chamada("/MenuBar", I_MENU, "GetLayout", "iias", "[0, -1, []]"),
      chamada("/MenuBar", I_MENU, "GetLayout", "iias", "[4, 1, ['label']]"),
      chamada("/MenuBar", "", "GetLayout", "iias", "[0, -1, []]"),
      chamada("/MenuBar", I_MENU, "GetGroupProperties", "aias", "[[], []]"),
      chamada("/MenuBar", I_MENU, "GetGroupProperties", "aias", "[[4, 9], ['label']]"),
      chamada("/MenuBar", I_MENU, "GetProperty", "is", "[1, 'label']"),
      chamada("/MenuBar", I_MENU, "GetProperty", "is", "[3, 'type']"),
      chamada("/MenuBar", I_MENU, "GetProperty", "is", "[2, 'enabled']"),
      chamada("/MenuBar", I_MENU, "GetProperty", "is", "[4, 'enabled']"),
      chamada("/MenuBar", I_MENU, "GetProperty", "is", "[9, 'label']"),
      chamada("/MenuBar", I_MENU, "AboutToShow", "i", "[0]"),
      chamada("/MenuBar", I_MENU, "AboutToShowGroup", "ai", "[[1, 2]]"),
  });
  ASSERT_EQ(r.size(), 12u);
  const json l = layout(1, nome, "Sem rede");
  EXPECT_EQ(r[0], retorno(l));
  EXPECT_EQ(r[1], retorno(l));
  EXPECT_EQ(r[2], retorno(l));
  EXPECT_EQ(r[3], retorno(json::array({entradas(nome, "Sem rede")})));
  EXPECT_EQ(r[4], retorno(json::array({json::array({entradas(nome, "Sem rede")[3]})})));
  EXPECT_EQ(r[5], retorno(json::array({v("s", nome)})));
  EXPECT_EQ(r[6], retorno(json::array({v("s", "separator")})));
  EXPECT_EQ(r[7], retorno(json::array({v("b", false)})));
  EXPECT_EQ(r[8], retorno(json::array({v("s", "")})));
  EXPECT_EQ(r[9], retorno(json::array({v("s", "")})));
  EXPECT_EQ(r[10], retorno(json::array({false})));
  EXPECT_EQ(r[11], retorno(json::array({json::array(), json::array()})));
}

// Only "clicked" on the two commands acts; every call is answered, and the
// answer comes after the action, so the counts are final at each answer.
TEST_F(BandejaLinux, EventosDoMenuEAtivacao) {
  inicia();
  const auto clique = [](int id, const std::string& nome) {
    return chamada(
        "/MenuBar", "com.canonical.dbusmenu", "Event", "isvu",
        "[" + std::to_string(id) + ", '" + nome + "', dbus.Int32(0, variant_level=1), 0]");
  };
  const std::vector<json> nada = chama({
      clique(1, "clicked"),
      clique(2, "clicked"),
      clique(3, "clicked"),
      clique(5, "hovered"),
      clique(4, "opened"),
      clique(9, "clicked"),
      clique(0, "clicked"),
      chamada("/MenuBar", I_MENU, "Event", "s", "['clicked']"),
      chamada("/MenuBar", I_MENU, "Event", "ss", "['4', 'clicked']"),
      chamada("/StatusNotifierItem", I_ITEM, "SecondaryActivate", "ii", "[10, 10]"),
      chamada("/StatusNotifierItem", I_ITEM, "ContextMenu", "ii", "[10, 10]"),
      chamada("/StatusNotifierItem", I_ITEM, "Scroll", "is", "[3, 'vertical']"),
      chamada("/StatusNotifierItem", "", "Scroll", "is", "[3, 'vertical']"),
      chamada("/StatusNotifierItem", I_ITEM, "ProvideXdgActivationToken", "s", "['x']"),
      chamada("/MenuBar", I_MENU, "EventGroup", "a(isvu)",
              "[[(1, 'clicked', dbus.Int32(0, variant_level=1), 0), (5, 'hovered', "
              "dbus.String('', variant_level=1), 0)]]"),
  });
  ASSERT_EQ(nada.size(), 15u);
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(nada[i], retorno(json::array())) << i;
  EXPECT_EQ(nada[14], retorno(json::array({json::array()})));
  EXPECT_EQ(aberturas, 0);
  EXPECT_EQ(desligamentos, 0);

  EXPECT_EQ(chama_uma(clique(4, "clicked")), retorno(json::array()));
  EXPECT_EQ(aberturas, 1);
  EXPECT_EQ(chama_uma(chamada("/StatusNotifierItem", I_ITEM, "Activate", "ii", "[0, 0]")),
            retorno(json::array()));
  EXPECT_EQ(chama_uma(chamada("/StatusNotifierItem", "", "Activate", "ii", "[0, 0]")),
            retorno(json::array()));
  EXPECT_EQ(aberturas, 3);
  EXPECT_EQ(desligamentos, 0);
  EXPECT_EQ(chama_uma(clique(5, "clicked")), retorno(json::array()));
  EXPECT_EQ(desligamentos, 1);
  EXPECT_EQ(chama_uma(chamada("/MenuBar", I_MENU, "EventGroup", "a(isvu)",
                              "[[(4, 'clicked', dbus.Int32(0, variant_level=1), 0), (5, "
                              "'clicked', dbus.Int32(0, variant_level=1), 0)]]")),
            retorno(json::array({json::array()})));
  EXPECT_EQ(aberturas, 4);
  EXPECT_EQ(desligamentos, 2);
}

// Whatever is not in the table is UnknownMethod: an unknown method, a
// method of one object on the other, any other path; Introspect, Get and
// GetAll answer on every path.
TEST_F(BandejaLinux, ChamadasForaDaTabela) {
  inicia();
  const std::vector<json> r = chama({
      chamada("/MenuBar", I_MENU, "Nada"),
      chamada("/MenuBar", "", "Nada"),
      chamada("/StatusNotifierItem", I_MENU, "GetLayout", "iias", "[0, -1, []]"),
      // Without interface, a call on the item is the item's own: answered.
      chamada("/StatusNotifierItem", "", "GetLayout", "iias", "[0, -1, []]"),
      chamada("/MenuBar", I_ITEM, "Activate", "ii", "[0, 0]"),
      chamada("/outro", I_ITEM, "Activate", "ii", "[0, 0]"),
      chamada("/outro", I_MENU, "GetLayout", "iias", "[0, -1, []]"),
      chamada("/", "org.freedesktop.DBus.Peer", "Ping"),
      chamada("/StatusNotifierItem", I_PROPS, "Set", "ssv",
              "['" + I_ITEM + "', 'Title', dbus.String('x', variant_level=1)]"),
      chamada("/outro", "org.freedesktop.DBus.Introspectable", "Introspect"),
      chamada("/StatusNotifierItem", "org.freedesktop.DBus.Introspectable", "Introspect"),
      chamada("/MenuBar", "org.freedesktop.DBus.Introspectable", "Introspect"),
  });
  ASSERT_EQ(r.size(), 12u);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(r[i], i == 3 ? retorno(json::array()) : erro(DESCONHECIDO)) << i;
  EXPECT_EQ(aberturas, 0);
  const std::string documento = r[9]["retorno"][0];
  EXPECT_EQ(documento.rfind("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object "
                            "Introspection 1.0//EN\"\n \"http://www.freedesktop.org/standards/"
                            "dbus/1.0/introspect.dtd\">\n",
                            0),
            0u)
      << documento;
  EXPECT_EQ(r[10]["retorno"][0], documento);
  EXPECT_EQ(r[11]["retorno"][0], documento);
}

// GLib's own reader of introspection documents, a peer nobody here wrote,
// finds both interfaces with their members and signatures in ours.
TEST_F(BandejaLinux, IntrospeccaoLidaPeloGdbus) {
  inicia();
  chama_uma(chamada("/MenuBar", I_MENU, "AboutToShow", "i", "[0]"));
  Processo gdbus({"gdbus", "introspect", "--address", bus.endereco(), "--dest", NOME,
                  "--object-path", "/StatusNotifierItem"});
  ASSERT_EQ(gdbus.espera_fim(30), 0) << gdbus.saida();
  const std::string saida = gdbus.saida();
  for (const std::string trecho :
       {"interface org.kde.StatusNotifierItem {", "Activate(in  i arg_0,\n",
        "Scroll(in  i arg_0,\n", "readonly a(iiay) IconPixmap", "readonly (sa(iiay)ss) ToolTip",
        "readonly o Menu", "readonly b ItemIsMenu", "interface com.canonical.dbusmenu {",
        "GetLayout(in  i arg_0,\n", "out (ia{sv}av) arg_4", "LayoutUpdated(u arg_0,\n",
        "readonly u Version"})
    EXPECT_NE(saida.find(trecho), std::string::npos) << trecho << "\n" << saida;
}

// The watcher reads the item's properties before it answers the
// registration, and gets them; a watcher that comes later, and one that
// restarts, get the item again.
TEST_F(BandejaLinux, RegistroComOVigiaAntesDepoisEOutraVez) {
  auto vigia = bus.par({"vigia.py", bus.endereco()});
  ASSERT_FALSE(espera_linha(*vigia, {{"pronto", "org.kde.StatusNotifierWatcher"}}).is_null())
      << vigia->saida();
  inicia();
  EXPECT_FALSE(espera_linha(*vigia, {{"registro", NOME}, {"dica", "Sem rede"}}).is_null())
      << vigia->saida();
  vigia.reset();

  muda_estado("No ar · 10.0.0.5");
  auto outro = bus.par({"vigia.py", bus.endereco()});
  EXPECT_FALSE(espera_linha(*outro, {{"registro", NOME}, {"dica", "No ar · 10.0.0.5"}}).is_null())
      << outro->saida();
}

// A change of the texts is one LayoutUpdated at the next revision, and the
// layout then carries it; a change of the state is also one NewToolTip,
// after which the tooltip read holds the new state.
TEST_F(BandejaLinux, MudancaDosTextosAtualizaOMenuEADica) {
  auto vigia = bus.par({"vigia.py", bus.endereco()});
  ASSERT_FALSE(espera_linha(*vigia, {{"pronto", "org.kde.StatusNotifierWatcher"}}).is_null());
  inicia();
  ASSERT_FALSE(espera_linha(*vigia, {{"registro", NOME}}).is_null()) << vigia->saida();
  muda_estado("No ar · 192.168.0.30 · Wi-Fi");
  EXPECT_FALSE(
      espera_linha(*vigia, {{"sinal", "LayoutUpdated"}, {"revisao", 2}, {"pai", 0}}).is_null())
      << vigia->saida();
  EXPECT_FALSE(espera_linha(*vigia, {{"sinal_do_item", "NewToolTip"},
                                     {"dica", "No ar · 192.168.0.30 · Wi-Fi"}})
                   .is_null())
      << vigia->saida();
  EXPECT_EQ(chama_uma(chamada("/MenuBar", I_MENU, "GetLayout", "iias", "[0, -1, []]")),
            retorno(layout(2, textos.nome, "No ar · 192.168.0.30 · Wi-Fi")));
  {
    std::lock_guard<std::mutex> g(trava);
    textos.nome = "Outro nome";
  }
  EXPECT_FALSE(espera_linha(*vigia, {{"sinal", "LayoutUpdated"}, {"revisao", 3}}).is_null())
      << vigia->saida();
  // The name is not in the tooltip, nor in the title: no item signal for it.
  int do_item = 0;
  for (const json& linha : linhas(*vigia))
    if (linha.contains("sinal_do_item")) ++do_item;
  EXPECT_EQ(do_item, 1) << vigia->saida();
}

// Calls with arguments of every wrong kind, calls that want no answer, and
// a flood of them: each is answered or dropped, and the item goes on.
TEST_F(BandejaLinux, EntradasEstranhasNaoParamOItem) {
  inicia();
  std::vector<json> estranhas;
  for (const std::string caminho : {"/StatusNotifierItem", "/MenuBar", "/", "/a/b/c"})
    for (const std::string& interface : {I_ITEM, I_MENU, I_PROPS, std::string(""),
                                         std::string("org.freedesktop.DBus.Introspectable")})
      for (const std::string membro :
           {"Get", "GetAll", "GetLayout", "GetGroupProperties", "GetProperty", "Event",
            "EventGroup", "AboutToShow", "AboutToShowGroup", "Activate", "Introspect"})
        for (const auto& [assinatura, args] : std::vector<std::pair<std::string, std::string>>{
                 {"", ""},
                 {"s", "['" + std::string(300, 'x') + "']"},
                 {"v", "[dbus.Array([dbus.Struct((1, 'a'), variant_level=2)], variant_level=1)]"},
                 {"aai", "[[[1, 2], [], [3]]]"},
                 {"a(isvu)", "[[(1, 'clicked', dbus.Int32(0, variant_level=1), 0)] * 200]"},
                 {"ai", "[list(range(-5, 5000))]"},
                 {"a{sv}", "[{'a': dbus.Byte(1, variant_level=1)}]"},
                 {"ays", "[b'\\xff\\x00', 'texto']"}})
          estranhas.push_back(chamada(caminho, interface, membro, assinatura, args));
  for (std::size_t i = 0; i < estranhas.size(); i += 7) {
    json sem = estranhas[i];
    sem.push_back("sem resposta");
    estranhas.push_back(sem);
  }
  const std::vector<json> r = chama(estranhas);
  ASSERT_EQ(r.size(), estranhas.size());
  for (std::size_t i = 0; i < r.size(); ++i)
    EXPECT_TRUE(r[i].contains("retorno") || r[i].contains("erro") || r[i].contains("enviada"))
        << estranhas[i] << " " << r[i];
  EXPECT_EQ(chama_uma(chamada("/MenuBar", I_MENU, "GetLayout", "iias", "[0, -1, []]")),
            retorno(layout(1, textos.nome, "Sem rede")));
}

// Closing leaves the bus: the item's name has no owner any more.
TEST_F(BandejaLinux, FechaLiberaONome) {
  inicia();
  ASSERT_TRUE(
      chama_uma(chamada("/MenuBar", I_MENU, "AboutToShow", "i", "[0]")).contains("retorno"));
  icone->fecha();
  icone->fecha();
  const std::vector<json> r =
      bus.chama("org.freedesktop.DBus",
                std::vector<json>{chamada("/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "NameHasOwner", "s", "['" + NOME + "']")});
  EXPECT_EQ(r.at(0), retorno(json::array({false})));
}

// Standard output into a file while the object lives, where the log's
// lines can be waited for.
class SaidaNumArquivo {
 public:
  SaidaNumArquivo() : _antiga(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int f = ::open(_arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(f, STDOUT_FILENO);
    ::close(f);
  }
  ~SaidaNumArquivo() {
    std::fflush(stdout);
    ::dup2(_antiga, STDOUT_FILENO);
    ::close(_antiga);
  }
  SaidaNumArquivo(const SaidaNumArquivo&) = delete;
  SaidaNumArquivo& operator=(const SaidaNumArquivo&) = delete;

  // Waits (10 s at most) for a line holding `texto`.
  bool espera(const std::string& texto) const {
    for (int i = 0; i < 500; ++i) {
      std::ifstream f(_arquivo);
      for (std::string linha; std::getline(f, linha);)
        if (linha.find(texto) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  PastaTemporaria _pasta;
  fs::path _arquivo = _pasta.caminho() / "saida";
  int _antiga;
};

// The bus going away ends the item's thread, which says why, and the
// process goes on.
TEST_F(BandejaLinux, BarramentoQueCaiNaoDerrubaOProcesso) {
  auto outro = std::make_unique<BarramentoDeTeste>();
  icone = bandeja::inicia_no_barramento(
      outro->endereco(), KESTROM_PROGRAMA,
      [] {
        return bandeja::Textos{"a", "b"};
      },
      [] {}, [] {});
  ASSERT_TRUE(
      outro->chama(NOME, std::vector<json>{chamada("/MenuBar", I_MENU, "AboutToShow", "i", "[0]")})
          .at(0)
          .contains("retorno"));
  SaidaNumArquivo saida;
  outro.reset();
  EXPECT_TRUE(saida.espera("bandeja: sem o ícone (o barramento da sessão fechou a conexão)"));
  icone->fecha();
}

// A callback that hangs holds the tray thread, never the caller of fecha:
// fecha gives up on the thread, leaves the bus, and the thread ends by
// itself once the callback returns, with what it uses still alive.
TEST_F(BandejaLinux, FechaNaoEsperaUmTextoPreso) {
  struct Sinais {
    plataforma::Evento preso;
    plataforma::Evento solto;
  };
  auto sinais = std::make_shared<Sinais>();
  icone = bandeja::inicia_no_barramento(
      bus.endereco(), KESTROM_PROGRAMA,
      [sinais] {
        sinais->preso.sinaliza();
        sinais->solto.espera(30);
        return bandeja::Textos{"a", "b"};
      },
      [] {}, [] {});
  ASSERT_TRUE(sinais->preso.espera(10));
  icone->fecha();
  icone.reset();
  EXPECT_EQ(bus.chama("org.freedesktop.DBus",
                      std::vector<json>{chamada("/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", "s", "['" + NOME + "']")})
                .at(0),
            retorno(json::array({false})));
  sinais->solto.sinaliza();
  // The thread's own copy of the callback goes when the thread does.
  for (int i = 0; i < 500 && sinais.use_count() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sinais.use_count(), 1);
}

// No bus at the address: the icon cannot start, and says why.
TEST(BandejaSemBarramento, IniciaFalhaComOMotivo) {
  PastaTemporaria pasta;
  try {
    bandeja::inicia_no_barramento(
        "unix:path=" + (pasta.caminho() / "nada").string(), KESTROM_PROGRAMA,
        [] { return bandeja::Textos{}; }, [] {}, [] {});
    ADD_FAILURE() << "sem erro";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to connect to socket " +
                                         (pasta.caminho() / "nada").string() +
                                         ": No such file or directory");
  }
}

// What keeps a notification from the screen is an error with its reason:
// no bus, a bus without a notification server, one that never answers.
TEST(Notifica, FalhaComOMotivo) {
  PastaTemporaria pasta;
  const std::string sem = "unix:path=" + (pasta.caminho() / "nada").string();
  const auto motivo = [](const std::string& endereco) {
    try {
      bandeja::notifica_no_barramento(endereco, "texto");
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("nenhum erro");
  };
  EXPECT_EQ(motivo(sem), "Failed to connect to socket " + (pasta.caminho() / "nada").string() +
                             ": No such file or directory");
  BarramentoDeTeste bus;
  EXPECT_EQ(motivo(bus.endereco()),
            "The name org.freedesktop.Notifications was not provided by any .service files");
  auto mudo = bus.par({"mudo.py", bus.endereco(), "org.freedesktop.Notifications"});
  ASSERT_FALSE(espera_linha(*mudo, {{"pronto", "org.freedesktop.Notifications"}}).is_null())
      << mudo->saida();
  EXPECT_EQ(motivo(bus.endereco()), "Notify ficou sem resposta em 5 s");
}

TEST(ImagensDoIcone, ProcuraEmIconesDepoisEmServidorIcones) {
  PastaTemporaria aqui;
  fs::create_directories(aqui.caminho() / "icones");
  fs::create_directories(aqui.caminho() / "servidor" / "icones");
  const auto escreve = [&](const fs::path& arquivo, std::size_t tamanho, char c) {
    std::ofstream(aqui.caminho() / arquivo, std::ios::binary) << std::string(tamanho, c);
  };
  EXPECT_TRUE(bandeja::imagens_do_icone(aqui.caminho()).empty());
  escreve("servidor/icones/bandeja-linux-64.argb", 16384, 'b');
  escreve("icones/bandeja-linux-32.argb", 4096, 'a');
  escreve("servidor/icones/bandeja-linux-32.argb", 4096, 'c');
  auto imagens = bandeja::imagens_do_icone(aqui.caminho());
  ASSERT_EQ(imagens.size(), 2u);
  EXPECT_EQ(imagens[0].largura, 32);
  EXPECT_EQ(imagens[0].altura, 32);
  EXPECT_EQ(imagens[0].bytes, std::string(4096, 'a'));
  EXPECT_EQ(imagens[1].largura, 64);
  EXPECT_EQ(imagens[1].bytes, std::string(16384, 'b'));
  // A file cut short would have a desktop read past its end.
  escreve("icones/bandeja-linux-64.argb", 100, 'x');
  imagens = bandeja::imagens_do_icone(aqui.caminho());
  ASSERT_EQ(imagens.size(), 1u);
  EXPECT_EQ(imagens[0].largura, 32);
}

}  // namespace
}  // namespace teste
