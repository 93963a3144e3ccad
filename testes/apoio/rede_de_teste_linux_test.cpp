#include "apoio/rede_de_teste.h"

#include <gtest/gtest.h>

#include "plataforma/soquete.h"

namespace teste {
namespace {

// The helper itself: two hosts on the bridge reach each other, and a thread
// inside a namespace opens its sockets there.
TEST(RedeDeTeste, DoisHospedeirosSeAlcancam) {
  PRECISA_DE_NAMESPACES();
  RedeDeTeste rede;
  const std::string a = rede.hospedeiro("a", {"10.77.0.1/24"});
  const std::string b = rede.hospedeiro("b", {"10.77.0.2/24"});

  plataforma::Soquete escuta;
  {
    DentroDe dentro(a);
    escuta = plataforma::Soquete::udp();
    escuta.liga("10.77.0.1", 0);
  }
  const auto porta = escuta.local().porta;
  {
    DentroDe dentro(b);
    plataforma::Soquete s = plataforma::Soquete::udp();
    s.envia_para(plataforma::bytes_de("ola"), {"10.77.0.1", porta});
  }
  const plataforma::Soquete* so[] = {&escuta};
  ASSERT_EQ(plataforma::prontos_para_ler(so, 2.0).size(), 1u);
  std::byte buf[8];
  plataforma::Transporte de;
  EXPECT_EQ(escuta.recebe_de(buf, de), 3u);
  EXPECT_EQ(de.ip, "10.77.0.2");
}

// A test process that died without its destructors (a sanitizer abort)
// leaves its namespaces and links: the next run removes them, and only them.
TEST(RedeDeTeste, RestosDeProcessoMortoSaem) {
  PRECISA_DE_NAMESPACES();
  RedeDeTeste viva;
  const std::string hospedeiro = viva.hospedeiro("a", {});
  std::string pid = roda(
      "sh -c 'ip netns add kt$$x0-ponte && ip netns add kt$$x0-a && "
      "ip link add kv$$t0 type veth peer name kw$$t0 && echo $$'");
  pid.erase(pid.find_last_not_of("\n") + 1);
  ASSERT_NE(roda("ip netns list").find("kt" + pid + "x0-a"), std::string::npos);

  remove_restos();
  const std::string namespaces = roda("ip netns list");
  EXPECT_EQ(namespaces.find("kt" + pid + "x"), std::string::npos) << namespaces;
  EXPECT_NE(namespaces.find(hospedeiro), std::string::npos) << namespaces;
  EXPECT_EQ(roda("ip -o link show").find("kv" + pid + "t0"), std::string::npos);
}

}  // namespace
}  // namespace teste
