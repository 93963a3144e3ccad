#include "servidor/rede/endereco.h"

#include <gtest/gtest.h>

#include "apoio/pasta_temporaria.h"
#include "apoio/rede_de_teste.h"

namespace rede {
namespace {

constexpr std::optional<int> CABO = 1;
constexpr std::optional<int> WIFI = 0;
constexpr std::optional<int> NENHUM = std::nullopt;  // virtual or unknown adapter

struct Escolha {
  const char* caso;
  std::vector<Candidato> privados;  // sorted as text, as the inventory gives them
  std::optional<std::string> de_saida;
  std::optional<std::string> anunciado;
};

TEST(EnderecoAnunciado, RegraDeEscolha) {
  const Escolha casos[] = {
      {"cabo vence o wi-fi de saída",
       {{"192.168.0.20", CABO}, {"192.168.0.30", WIFI}},
       "192.168.0.30",
       "192.168.0.20"},
      {"dois cabos, nenhum de saída: o primeiro no texto",
       {{"10.0.0.7", CABO}, {"192.168.0.20", CABO}},
       "192.168.0.30",
       "10.0.0.7"},
      {"dois cabos, um de saída: esse",
       {{"10.0.0.7", CABO}, {"192.168.0.20", CABO}},
       "192.168.0.20",
       "192.168.0.20"},
      {"wi-fi vence a máquina virtual de saída",
       {{"10.211.55.2", NENHUM}, {"192.168.0.30", WIFI}},
       "10.211.55.2",
       "192.168.0.30"},
      {"dois wi-fi, um de saída: esse",
       {{"192.168.0.30", WIFI}, {"192.168.1.30", WIFI}},
       "192.168.1.30",
       "192.168.1.30"},
      {"cabo sem rota de saída", {{"192.168.0.20", CABO}}, std::nullopt, "192.168.0.20"},
      {"só adaptadores virtuais: o de saída, seja qual for",
       {{"172.17.0.1", NENHUM}, {"192.168.122.1", NENHUM}},
       "100.101.102.103",
       "100.101.102.103"},
      {"sem lista de adaptadores: o de saída", {}, "192.168.0.20", "192.168.0.20"},
      {"sem rede", {}, std::nullopt, std::nullopt},
  };
  for (const Escolha& c : casos) {
    EXPECT_EQ(escolhe_anunciado(c.privados, c.de_saida), c.anunciado) << c.caso;
  }
}

// The rule over the system's own readings: the adapters and the route of a
// namespace, classified by a sysfs tree the test writes (the machine's own
// /sys shows the machine's adapters, not the namespace's).
TEST(EnderecoAnunciado, CaboDoInventarioVenceOWifiDeSaida) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("a", {"192.168.60.30/24"});
  rede.em(ns,
          "ip route add default via 192.168.60.1 && ip link add cabo0 type veth peer name par0 && "
          "ip addr add 192.168.61.20/24 dev cabo0 && ip link set cabo0 up");
  teste::PastaTemporaria sys;
  std::filesystem::create_directories(sys.caminho() / "eth0/device");
  std::filesystem::create_directories(sys.caminho() / "eth0/wireless");
  std::filesystem::create_directories(sys.caminho() / "cabo0/device");
  Inventario::Fontes fontes = Inventario::fontes_do_sistema();
  fontes.sys = sys.caminho();

  teste::DentroDe dentro(ns);
  ASSERT_EQ(ip_na_rede(), "192.168.60.30");
  Inventario inventario(fontes);
  EXPECT_EQ(endereco_anunciado(inventario), "192.168.61.20");

  // Without the wired adapter the outgoing Wi-Fi address; with no route and
  // no address, none.
  rede.em(ns, "ip link del cabo0");
  Inventario so_wifi(fontes);
  EXPECT_EQ(endereco_anunciado(so_wifi), "192.168.60.30");
  rede.em(ns, "ip addr flush dev eth0");
  Inventario sem_rede(fontes);
  EXPECT_EQ(endereco_anunciado(sem_rede), std::nullopt);
}

TEST(TextoDoCodigo, ExemploDaSalaDeEstar) {
  EXPECT_EQ(texto_do_codigo("192.168.0.20", 8787, 9000, "Sala de estar"),
            "kestrom://servidor?h=192.168.0.20&p=8787&e=9000&n=Sala%20de%20estar");
}

TEST(TextoDoCodigo, CodificacaoDoNome) {
  const struct {
    const char* nome;
    const char* codificado;
  } casos[] = {
      {"Escritório", "Escrit%C3%B3rio"},
      {"a&b=c", "a%26b%3Dc"},  // cannot add or break a field of the query
      {"~_.-", "~_.-"},
      {"AZaz09", "AZaz09"},
      {" /?+:#%", "%20%2F%3F%2B%3A%23%25"},
      {"\x7F\xFF", "%7F%FF"},
      {"", ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(texto_do_codigo("10.0.0.1", 1024, 65535, c.nome),
              std::string("kestrom://servidor?h=10.0.0.1&p=1024&e=65535&n=") + c.codificado)
        << c.nome;
  }
}

}  // namespace
}  // namespace rede
