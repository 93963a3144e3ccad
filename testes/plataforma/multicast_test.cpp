// The receive of the mDNS responder, held to one behaviour on every system:
// each datagram tells its size, whether it was cut, its sender and a local
// address of the interface it came in by. On loopback, unicast: the
// multicast paths themselves need a network of a test's own.
#include "plataforma/multicast.h"

#include <gtest/gtest.h>

namespace plataforma {
namespace {

TEST(Multicast, ChegadaDizTamanhoCorteOrigemEInterface) {
  Soquete s = Soquete::udp();
  compartilha_porta(s);
  prepara_multicast(s, 255);
  s.liga("127.0.0.1", 0);
  Soquete de = Soquete::udp();
  de.liga("127.0.0.1", 0);
  std::byte b[4];
  EXPECT_FALSE(recebe_com_interface(s, b));  // nothing waits

  de.envia_para(bytes_de("abc"), s.local());
  const Soquete* so[] = {&s};
  ASSERT_EQ(prontos_para_ler(so, 2.0).size(), 1u);
  std::optional<Chegada> c = recebe_com_interface(s, b);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->tamanho, 3u);
  EXPECT_FALSE(c->cortada);
  EXPECT_EQ(c->origem, de.local());
  EXPECT_EQ(c->interface, "127.0.0.1");

  de.envia_para(bytes_de("abcdefgh"), s.local());
  ASSERT_EQ(prontos_para_ler(so, 2.0).size(), 1u);
  c = recebe_com_interface(s, b);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->cortada);
  EXPECT_EQ(c->tamanho, 4u);
  EXPECT_FALSE(recebe_com_interface(s, b));  // the rest is gone
}

}  // namespace
}  // namespace plataforma
