#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "apoio/rede_de_teste.h"
#include "servidor/triagem.h"

namespace servidor {
namespace {

// The system's adapters on a test host of its own, read through an
// inventory whose clock the test moves: an address the computer gains is
// accepted from the next reading of the adapter map, once it is 5 seconds
// old.
TEST(TriagemNaRede, EnderecoNovoAceitoNaLeituraSeguinte) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("servidor", {"10.88.0.1/24"});
  teste::DentroDe dentro(ns);
  std::atomic<double> agora{1000};
  auto fontes = rede::Inventario::fontes_do_sistema();
  fontes.relogio = [&] { return agora.load(); };
  rede::Inventario inventario(std::move(fontes));
  auto aceito = [&](const std::string& host) {
    const std::vector<std::string> hosts = hosts_permitidos(*inventario.interfaces(), 8787);
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
  };

  EXPECT_TRUE(aceito("10.88.0.1:8787"));
  rede.em(ns, "ip addr add 10.88.0.2/24 dev eth0");
  agora.fetch_add(4.9);
  EXPECT_FALSE(aceito("10.88.0.2:8787"));
  agora.fetch_add(0.2);
  EXPECT_TRUE(aceito("10.88.0.2:8787"));
  EXPECT_TRUE(aceito("10.88.0.1:8787"));
}

}  // namespace
}  // namespace servidor
