#include "servidor/rede/ipv4.h"

#include <gtest/gtest.h>

#include <string>

namespace rede {
namespace {

struct Caso {
  std::string texto;
  bool local;
};

// Each block's edges and the addresses just outside them.
TEST(RedeLocal, BlocosESeusVizinhos) {
  const Caso casos[] = {
      {"0.0.0.0", true},          {"0.255.255.255", true},    {"1.0.0.0", false},
      {"9.255.255.255", false},   {"10.0.0.0", true},         {"10.255.255.255", true},
      {"11.0.0.0", false},        {"126.255.255.255", false}, {"127.0.0.1", true},
      {"127.255.255.255", true},  {"128.0.0.0", false},       {"169.253.255.255", false},
      {"169.254.0.0", true},      {"169.254.255.255", true},  {"169.255.0.0", false},
      {"172.15.255.255", false},  {"172.16.0.0", true},       {"172.31.255.255", true},
      {"172.32.0.0", false},      {"191.255.255.255", false}, {"192.0.0.0", true},
      {"192.0.0.8", true},        {"192.0.0.9", false},       {"192.0.0.10", false},
      {"192.0.0.11", true},       {"192.0.0.255", true},      {"192.0.1.0", false},
      {"192.0.2.0", true},        {"192.0.2.255", true},      {"192.0.3.0", false},
      {"192.167.255.255", false}, {"192.168.0.0", true},      {"192.168.255.255", true},
      {"192.169.0.0", false},     {"198.17.255.255", false},  {"198.18.0.0", true},
      {"198.18.0.1", true},       {"198.19.255.255", true},   {"198.20.0.0", false},
      {"198.51.99.255", false},   {"198.51.100.0", true},     {"198.51.100.255", true},
      {"198.51.101.0", false},    {"203.0.112.255", false},   {"203.0.113.0", true},
      {"203.0.113.255", true},    {"203.0.114.0", false},     {"100.64.0.0", false},
      {"100.100.100.100", false}, {"100.127.255.255", false}, {"224.0.0.251", false},
      {"239.255.255.250", false}, {"239.255.255.255", false}, {"240.0.0.0", true},
      {"250.1.2.3", true},        {"255.255.255.254", true},  {"255.255.255.255", true},
      {"8.8.8.8", false},         {"223.255.255.255", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(rede_local(c.texto), c.local) << c.texto;
}

TEST(RedeLocal, TextoQueNaoEEnderecoEFalso) {
  const std::string casos[] = {
      "",
      "localhost",
      "192.168.001.1",
      "01.2.3.4",
      "00.0.0.0",
      "192.168.0.1:8787",
      " 192.168.0.1",
      "192.168.0.1 ",
      "192.168.0.1\n",
      "192.168.0",
      "192.168.0.1.2",
      "192.168..1",
      "192.168.0.1.",
      ".192.168.0.1",
      "192.168.0.256",
      "1921.168.0.1",
      "192.168.0.0001",
      "0x7f.0.0.1",
      "127.1",
      "2130706433",
      "+10.0.0.1",
      "10.0.0.-1",
      "::1",
      "::ffff:127.0.0.1",
      "\xef\xbc\x91"
      "27.0.0.1",  // a full-width digit
      std::string("127.0.0.1\0", 10),
  };
  for (const std::string& c : casos) EXPECT_FALSE(rede_local(c)) << c;
}

TEST(Ipv4De, LeOsQuatroNumeros) {
  EXPECT_EQ(ipv4_de("192.168.0.10"), 0xC0A8000Au);
  EXPECT_EQ(ipv4_de("0.0.0.0"), 0u);
  EXPECT_EQ(ipv4_de("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(ipv4_de("1.02.3.4"), std::nullopt);
}

}  // namespace
}  // namespace rede
