#include "servidor/canais/porta_livre.h"

#include <gtest/gtest.h>

#include "apoio/rede_de_teste.h"
#include "plataforma/servidor_tcp.h"
#include "plataforma/soquete.h"
#include "servidor/rede/interfaces.h"

namespace canais {
namespace {

using plataforma::Soquete;

// In a namespace of the test's own, where every port is free to begin with.
TEST(PortaLivre, UdpOcupadaSoNoLoopbackEstaOcupada) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("a", {"10.77.0.1/24", "192.168.77.1/24"});
  teste::DentroDe dentro(ns);
  const std::vector<std::string> enderecos = rede::Inventario().enderecos_do_eco();
  ASSERT_EQ(enderecos, (std::vector<std::string>{"127.0.0.1", "10.77.0.1", "192.168.77.1"}));
  EXPECT_TRUE(udp_livre(4000, enderecos));
  {
    Soquete ocupa = Soquete::udp();
    ocupa.liga("127.0.0.1", 4000);
    EXPECT_FALSE(udp_livre(4000, enderecos));
    EXPECT_NO_THROW(Soquete::udp().liga("10.77.0.1", 4000));  // the others are free
  }
  {
    Soquete ocupa = Soquete::udp();
    ocupa.liga("192.168.77.1", 4001);
    EXPECT_FALSE(udp_livre(4001, enderecos));
  }
  EXPECT_TRUE(udp_livre(4000, enderecos));
}

// The address list is a few seconds old: an address that has gone since
// holds no port. Only loopback, which the echo must bind, still counts.
TEST(PortaLivre, UdpEnderecoQueSumiuNaoOcupaAPorta) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("a", {"10.77.0.1/24"});
  teste::DentroDe dentro(ns);
  const std::vector<std::string> antes = rede::Inventario().enderecos_do_eco();
  ASSERT_EQ(antes, (std::vector<std::string>{"127.0.0.1", "10.77.0.1"}));
  rede.em(ns, "ip addr del 10.77.0.1/24 dev eth0");
  EXPECT_TRUE(udp_livre(4000, antes));
  {
    Soquete ocupa = Soquete::udp();
    ocupa.liga("127.0.0.1", 4000);
    EXPECT_FALSE(udp_livre(4000, antes));
  }
  rede.em(ns, "ip addr flush dev lo");
  EXPECT_FALSE(udp_livre(4000, {"127.0.0.1"}));
}

// A listener just closed whose connection is still finishing (the server
// side closed first): only address reuse lets the port be bound again.
TEST(PortaLivre, TcpLivreLogoDepoisDeUmOuvinteFechar) {
  std::uint16_t porta;
  Soquete cliente = Soquete::tcp();
  {
    plataforma::ServidorTcp ouvinte(
        {"0.0.0.0", 0}, [](Soquete&, const plataforma::Transporte&, plataforma::Vagas::Vaga&) {});
    porta = ouvinte.porta();
    std::thread linha([&] { ouvinte.serve(); });
    cliente.conecta("127.0.0.1", porta);
    std::byte b[1];
    EXPECT_EQ(cliente.recebe(b), 0u);  // the handler returned and the server closed
    ouvinte.para();
    linha.join();
  }
  try {
    Soquete sem_reuso = Soquete::tcp();
    sem_reuso.liga("0.0.0.0", porta);
    FAIL() << "sem reuso a porta deveria estar presa pela conexão que termina";
  } catch (const std::system_error& e) {
    ASSERT_EQ(e.code().value(), EADDRINUSE);
  }
  EXPECT_TRUE(tcp_livre(porta));
  EXPECT_TRUE(porta_livre(porta, false));

  plataforma::ServidorTcp ocupa(
      {"0.0.0.0", porta}, [](Soquete&, const plataforma::Transporte&, plataforma::Vagas::Vaga&) {});
  EXPECT_FALSE(tcp_livre(porta));
}

}  // namespace
}  // namespace canais
