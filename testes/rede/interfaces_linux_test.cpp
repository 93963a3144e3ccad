#include "servidor/rede/interfaces.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "apoio/rede_de_teste.h"

namespace rede {
namespace {

namespace fs = std::filesystem;
using Lista = std::vector<std::string>;

// An inventory over sources that the test controls: the adapter list, the
// classification tools, the clock; each reading is counted.
class InventarioFalso : public ::testing::Test {
 protected:
  Inventario::Fontes fontes() {
    return {[this] {
              ++leituras_do_mapa;
              if (falha) throw std::system_error(EMFILE, std::system_category(), "getifaddrs");
              return mapa;
            },
            [this] {
              ++leituras_das_placas;
              return placas;
            },
            sys, [this] { return agora; }};
  }

  MapaDePlacas mapa;
  bool falha = false;
  Placas placas;
  std::optional<fs::path> sys;
  double agora = 1000.0;
  int leituras_do_mapa = 0;
  int leituras_das_placas = 0;
};

TEST_F(InventarioFalso, MapaRelidoSoDepoisDeCincoSegundosETrocadoInteiro) {
  mapa = {{"192.168.0.10", "eth0"}};
  Inventario inv(fontes());
  const auto primeiro = inv.interfaces();
  EXPECT_EQ(*primeiro, mapa);

  mapa = {{"192.168.0.10", "eth0"}, {"192.168.0.20", "wlan0"}};
  agora += 5.0;
  EXPECT_EQ(inv.interfaces(), primeiro);
  EXPECT_EQ(leituras_do_mapa, 1);

  agora += 0.01;
  EXPECT_EQ(*inv.interfaces(), mapa);
  EXPECT_EQ(leituras_do_mapa, 2);
  // What a caller already holds does not change under it.
  EXPECT_EQ(*primeiro, (MapaDePlacas{{"192.168.0.10", "eth0"}}));
}

TEST_F(InventarioFalso, LeituraQueFalhaGuardaOMapaAnterior) {
  falha = true;
  Inventario inv(fontes());
  EXPECT_TRUE(inv.interfaces()->empty());

  falha = false;
  mapa = {{"10.0.0.5", "eth0"}};
  agora += 6;
  EXPECT_EQ(*inv.interfaces(), mapa);

  falha = true;
  agora += 6;
  EXPECT_EQ(*inv.interfaces(), mapa);
  // The failure is retried only once the kept map is old again.
  inv.interfaces();
  EXPECT_EQ(leituras_do_mapa, 3);
}

TEST_F(InventarioFalso, EnderecosPrivadosOrdenadosComoTexto) {
  struct Caso {
    MapaDePlacas mapa;
    Lista privados;
  };
  const Caso casos[] = {
      {{}, {}},
      {{{"127.0.0.1", "lo"}}, {}},
      {{{"192.168.0.9", "eth0"}, {"192.168.0.10", "eth0"}}, {"192.168.0.10", "192.168.0.9"}},
      {{{"192.168.1.20", "wlan0"}, {"10.0.0.5", "eth0"}}, {"10.0.0.5", "192.168.1.20"}},
      {{{"127.0.0.1", "lo"},
        {"127.0.1.1", "lo"},
        {"169.254.10.2", "bridge0"},
        {"100.64.0.2", "tailscale0"},
        {"100.100.1.1", "tailscale0"},
        {"198.18.0.1", "eth1"},
        {"172.17.0.1", "docker0"},
        {"8.8.8.8", "eth2"},
        {"224.0.0.251", "eth0"}},
       {"172.17.0.1", "198.18.0.1"}},
  };
  for (const Caso& c : casos) {
    mapa = c.mapa;
    Inventario inv(fontes());
    EXPECT_EQ(inv.enderecos_privados(), c.privados);
    Lista eco{"127.0.0.1"};
    eco.insert(eco.end(), c.privados.begin(), c.privados.end());
    EXPECT_EQ(inv.enderecos_do_eco(), eco);
  }
}

TEST_F(InventarioFalso, PlacasRelidasSoQuandoUmaPlacaVemOuVai) {
  mapa = {{"192.168.0.10", "{AAA}"}, {"127.0.0.1", std::nullopt}};
  placas = {{"{AAA}"}, {}};
  Inventario inv(fontes());
  EXPECT_EQ(*inv.placas_do_sistema(), placas);
  EXPECT_EQ(leituras_das_placas, 1);

  // A new address on the same adapter, and an unnamed entry: same names.
  mapa = {{"192.168.0.11", "{AAA}"}, {"10.0.0.1", std::nullopt}};
  agora += 6;
  inv.placas_do_sistema();
  EXPECT_EQ(leituras_das_placas, 1);

  // A new adapter: read again, and the result stored even when empty.
  mapa["10.0.0.2"] = "{BBB}";
  placas = {};
  agora += 6;
  EXPECT_EQ(*inv.placas_do_sistema(), Placas{});
  inv.placas_do_sistema();
  EXPECT_EQ(leituras_das_placas, 2);
}

// Many threads on stale caches at once: each sees a whole reading.
TEST(InventarioConcorrente, CadaLinhaVeLeiturasInteiras) {
  std::atomic<int> leituras{0};
  std::atomic<double> agora{0};
  Inventario inv({[&] {
                    const int n = ++leituras;
                    return MapaDePlacas{
                        {"10.0.0." + std::to_string(n % 200 + 1), "eth" + std::to_string(n % 3)},
                        {"192.168.0.1", "wlan0"}};
                  },
                  [] {
                    return Placas{{"wlan0"}, {"wlan0"}};
                  },
                  std::nullopt, [&] { return agora.load(); }});
  std::vector<std::thread> linhas;
  for (int t = 0; t < 8; ++t)
    linhas.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        agora.fetch_add(0.1);
        EXPECT_EQ(inv.interfaces()->size(), 2u);
        EXPECT_EQ(inv.enderecos_privados().size(), 2u);
        EXPECT_EQ(inv.cabo_de("192.168.0.1"), 0);
      }
    });
  for (auto& l : linhas) l.join();
  EXPECT_GT(leituras.load(), 1);
}

// A small net class tree laid out as Linux lays out /sys/class/net.
class ArvoreSys : public InventarioFalso {
 protected:
  void SetUp() override {
    raiz = fs::temp_directory_path() /
           ("kestrom-sys-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(raiz);
    const fs::path net = raiz / "class/net";
    fs::create_directories(raiz / "devices/pci0000:00/0000:00:1f.6");
    fs::create_directories(net / "eth0/device");   // an Ethernet card
    fs::create_directories(net / "wlan0/device");  // a Wi-Fi card
    fs::create_directories(net / "wlan0/wireless");
    fs::create_directories(net / "docker0/bridge");  // a bridge: no device
    fs::create_directories(net / "enp3s0");          // the device as a link, the way sysfs has it
    fs::create_directory_symlink("../../../devices/pci0000:00/0000:00:1f.6", net / "enp3s0/device");
    fs::create_directories(net / "quebrada");  // a link to nothing
    fs::create_directory_symlink("../../../devices/sumiu", net / "quebrada/device");
    fs::create_directories(net / "tun0");  // "device" that is no directory
    std::ofstream(net / "tun0/device") << "x";
    sys = net;
  }
  void TearDown() override { fs::remove_all(raiz); }
  fs::path raiz;
};

struct Classe {
  const char* ip;
  std::optional<bool> virtual_;
  std::optional<int> cabo;
};

TEST_F(ArvoreSys, DispositivoEDiretorioSemFioDecidem) {
  mapa = {{"127.0.0.1", "lo"},       {"192.168.0.10", "eth0"}, {"192.168.0.11", "wlan0"},
          {"172.17.0.1", "docker0"}, {"10.0.0.7", "enp3s0"},   {"10.0.0.8", "quebrada"},
          {"10.0.0.9", "tun0"},      {"10.0.0.10", "sumiu0"},  {"10.0.0.11", std::nullopt},
          {"10.0.0.12", ""}};
  const Classe casos[] = {
      {"192.168.0.10", false, 1},
      {"192.168.0.11", false, 0},
      {"172.17.0.1", true, std::nullopt},
      {"10.0.0.7", false, 1},
      {"10.0.0.8", true, std::nullopt},
      {"10.0.0.9", true, std::nullopt},
      {"10.0.0.10", true, std::nullopt},  // its adapter is not in the tree
      {"10.0.0.11", std::nullopt, std::nullopt},
      {"10.0.0.12", std::nullopt, std::nullopt},
      {"127.0.0.1", std::nullopt, std::nullopt},
      {"192.168.0.99", std::nullopt, std::nullopt},
      {"localhost", std::nullopt, std::nullopt},
      {"192.168.000.10", std::nullopt, std::nullopt},
  };
  Inventario inv(fontes());
  for (const Classe& c : casos) {
    EXPECT_EQ(inv.virtual_de(c.ip), c.virtual_) << c.ip;
    EXPECT_EQ(inv.cabo_de(c.ip), c.cabo) << c.ip;
  }
  EXPECT_EQ(leituras_das_placas, 0);  // sysfs answers; no tool runs
}

TEST_F(InventarioFalso, SemSysAsListasDoSistemaDecidemSemCaixa) {
  mapa = {{"192.168.0.10", "{aaaa-01}"},
          {"192.168.0.11", "{BBBB-02}"},
          {"172.17.0.1", "{CCCC-03}"},
          {"127.0.0.1", "{DDDD-04}"}};
  placas = {{"{AAAA-01}", "{bbbb-02}", "{DDDD-04}"}, {"{BBBB-02}"}};
  const Classe casos[] = {
      {"192.168.0.10", false, 1},
      {"192.168.0.11", false, 0},
      {"172.17.0.1", true, std::nullopt},
      {"127.0.0.1", std::nullopt, std::nullopt},
  };
  Inventario inv(fontes());
  for (const Classe& c : casos) {
    EXPECT_EQ(inv.virtual_de(c.ip), c.virtual_) << c.ip;
    EXPECT_EQ(inv.cabo_de(c.ip), c.cabo) << c.ip;
  }
  EXPECT_EQ(leituras_das_placas, 1);
}

// The system's own reading, in a namespace whose adapters the test sets.
TEST(InventarioDoSistema, LeOsEnderecosDoNamespace) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("a", {"10.77.1.1/24"});
  rede.em(ns,
          "ip addr add 10.77.2.1/24 dev eth0 label eth0:1 && "
          "ip addr add 10.77.3.1/32 dev lo && ip addr add 10.77.3.1/24 dev eth0");
  teste::DentroDe dentro(ns);
  Inventario inv;
  // lo is listed before eth0: the address on both belongs to eth0.
  EXPECT_EQ(*inv.interfaces(), (MapaDePlacas{{"10.77.1.1", "eth0"},
                                             {"10.77.2.1", "eth0"},
                                             {"10.77.3.1", "eth0"},
                                             {"127.0.0.1", "lo"}}));
  EXPECT_EQ(inv.enderecos_do_eco(), (Lista{"127.0.0.1", "10.77.1.1", "10.77.2.1", "10.77.3.1"}));
}

TEST(IpNaRede, EnderecoDeSaidaOuErroSemRota) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  const std::string sem_rede = rede.hospedeiro("nada", {});
  const std::string com_rota = rede.hospedeiro("rota", {"192.168.50.2/24"});
  rede.em(com_rota, "ip route add default via 192.168.50.1");
  // 10.255.255.255 is this network's own broadcast address.
  const std::string rede_10 = rede.hospedeiro("dez", {"10.20.30.40/8"});
  {
    teste::DentroDe dentro(sem_rede);
    try {
      ip_na_rede();
      FAIL() << "sem rota, ip_na_rede deveria falhar";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ENETUNREACH) << e.what();
    }
    Inventario inv;
    EXPECT_EQ(inv.enderecos_do_eco(), Lista{"127.0.0.1"});
  }
  {
    teste::DentroDe dentro(com_rota);
    EXPECT_EQ(ip_na_rede(), "192.168.50.2");
  }
  {
    teste::DentroDe dentro(rede_10);
    EXPECT_EQ(ip_na_rede(), "10.20.30.40");
  }
}

}  // namespace
}  // namespace rede
