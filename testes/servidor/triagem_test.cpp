#include "servidor/triagem.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "servidor/config/identidade.h"

namespace servidor {
namespace {

bool aceito(std::string_view host) {
  const rede::MapaDePlacas placas{
      {"127.0.0.1", "lo"}, {"169.254.3.4", "eth1"}, {"192.168.1.10", "eth0"}};
  const std::vector<std::string> hosts = hosts_permitidos(placas, 8787);
  return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

TEST(Triagem, HostsAceitos) {
  for (const std::string& host :
       {std::string("192.168.1.10:8787"), std::string("169.254.3.4:8787"),
        std::string("127.0.0.1:8787"), std::string("localhost:8787"),
        std::string("kestrom.localhost:8787"), COMPUTADOR() + ".local:8787",
        "kestrom-" + COMPUTADOR() + ".local:8787"})
    EXPECT_TRUE(aceito(host)) << host;
}

TEST(Triagem, HostsRecusados) {
  for (const std::string& host :
       {std::string("192.168.1.10"), std::string("192.168.1.10:8788"),
        std::string("LOCALHOST:8787"), std::string("localhost.:8787"),
        "kestrom-" + COMPUTADOR() + ".local.:8787", std::string("evil.example:8787"),
        std::string("10.0.0.1:8787"), std::string(""), std::string(" localhost:8787")})
    EXPECT_FALSE(aceito(host)) << host;
}

TEST(Triagem, MesmaOrigem) {
  EXPECT_TRUE(mesma_origem(std::nullopt, "127.0.0.1:8787"));
  EXPECT_TRUE(mesma_origem("http://127.0.0.1:8787", "127.0.0.1:8787"));
  EXPECT_FALSE(mesma_origem("null", "127.0.0.1:8787"));
  EXPECT_FALSE(mesma_origem("http://localhost:8787", "127.0.0.1:8787"));
  EXPECT_FALSE(mesma_origem("https://127.0.0.1:8787", "127.0.0.1:8787"));
  EXPECT_FALSE(mesma_origem("", "127.0.0.1:8787"));
}

}  // namespace
}  // namespace servidor
