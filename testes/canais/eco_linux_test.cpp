#include "servidor/canais/eco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "apoio/rede_de_teste.h"
#include "plataforma/erro.h"
#include "plataforma/relogio.h"
#include "servidor/rede/interfaces.h"

namespace canais {
namespace {

using plataforma::Soquete;
using Lista = std::vector<std::string>;

// A datagram client connected to the echo: it accepts replies only from the
// address and port it asked.
class Cliente {
 public:
  // From `de`, when given, instead of the address the system picks.
  Cliente(const std::string& ip, std::uint16_t porta, const std::string& de = "")
      : _s(Soquete::udp()), _eco{ip, porta} {
    if (!de.empty()) _s.liga(de, 0);
    _s.conecta(ip, porta);
  }
  void envia(const std::string& dados) { _s.envia_para(plataforma::bytes_de(dados), _eco); }
  // The next reply, or nothing within `segundos`.
  std::optional<std::string> resposta(double segundos = 2.0) {
    const Soquete* so[] = {&_s};
    if (plataforma::prontos_para_ler(so, segundos).empty()) return std::nullopt;
    std::string b(4096, '\0');
    try {
      b.resize(_s.recebe(std::as_writable_bytes(std::span(b.data(), b.size()))));
    } catch (const std::system_error& e) {
      // Nothing listened there: the system reports the port unreachable.
      if (e.code().value() != ECONNREFUSED) throw;
      return std::nullopt;
    }
    return b;
  }

 private:
  Soquete _s;
  plataforma::Transporte _eco;
};

// An echo on loopback only, its loop on a thread of its own.
class EcoNoLoopback : public ::testing::Test {
 protected:
  void TearDown() override {
    parar.sinaliza();
    if (linha.joinable()) linha.join();
    if (eco) eco->fecha();
  }
  void abre(std::function<Lista()> enderecos = [] { return Lista{"127.0.0.1"}; }) {
    eco.emplace(0, parar, Arredores{plataforma::monotonico, std::move(enderecos)});
    linha = std::thread([this] { eco->roda(); });
  }

  plataforma::Evento parar;
  std::optional<Eco> eco;
  std::thread linha;
};

TEST_F(EcoNoLoopback, DevolveCadaDatagramaComoVeio) {
  abre();
  EXPECT_EQ(eco->enderecos(), Lista{"127.0.0.1"});
  Cliente c("127.0.0.1", eco->porta());
  std::string binario(2048, '\0');
  for (std::size_t i = 0; i < binario.size(); ++i) binario[i] = static_cast<char>(i * 7);
  for (const std::string& d : {std::string(), std::string("x"), binario}) {
    c.envia(d);
    EXPECT_EQ(c.resposta(), d) << d.size();
  }
  // Longer than the echo reads: the first 2048 bytes come back.
  c.envia(binario + "resto");
  EXPECT_EQ(c.resposta(), binario);
}

TEST_F(EcoNoLoopback, CadaRemetenteRecebeAsSuas) {
  abre();
  Cliente a("127.0.0.1", eco->porta()), b("127.0.0.1", eco->porta());
  for (int i = 0; i < 20; ++i) {
    a.envia("a" + std::to_string(i));
    b.envia("b" + std::to_string(i));
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(a.resposta(), "a" + std::to_string(i));
    EXPECT_EQ(b.resposta(), "b" + std::to_string(i));
  }
}

TEST_F(EcoNoLoopback, LoopbackOcupadoFalhaComOErroDoSistema) {
  Soquete ocupa = Soquete::udp();
  ocupa.liga("127.0.0.1", 0);
  try {
    Eco e(ocupa.local().porta, parar, {plataforma::monotonico, [] { return Lista{"127.0.0.1"}; }});
    FAIL() << "o eco deveria falhar";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EADDRINUSE);
  }
}

// 192.0.2.1 (documentation) is held by no computer: its bind fails.
TEST_F(EcoNoLoopback, EnderecoInutilAvisaUmaVezEOEcoSegue) {
  ::testing::internal::CaptureStdout();
  abre([] { return Lista{"127.0.0.1", "192.0.2.1"}; });
  parar.sinaliza();
  linha.join();
  eco->confere();
  eco->confere();
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "sem eco em 192.0.2.1:" + std::to_string(eco->porta()) + ": " +
                     std::strerror(EADDRNOTAVAIL) + "\n");
  EXPECT_EQ(eco->enderecos(), Lista{"127.0.0.1"});

  // A new Eco reports again.
  eco->fecha();
  eco.reset();
  ::testing::internal::CaptureStdout();
  Eco outro(0, parar, {plataforma::monotonico, [] { return Lista{"127.0.0.1", "192.0.2.1"}; }});
  EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(EcoNoLoopback, FechaLiberaAPorta) {
  abre();
  const std::uint16_t porta = eco->porta();
  parar.sinaliza();
  linha.join();
  eco->fecha();
  EXPECT_TRUE(eco->enderecos().empty());
  Soquete s = Soquete::udp();
  EXPECT_NO_THROW(s.liga("127.0.0.1", porta));
}

// Two hosts on one bridge: the echo on "a", which holds several addresses,
// and its clients on "b". The echo reads the namespace's addresses afresh at
// every sweep, as its own thread sees them, on a clock that the test moves.
class EcoNaRede : public ::testing::Test {
 protected:
  static constexpr std::uint16_t PORTA = 9000;  // the namespaces are the test's own

  void SetUp() override {
    PRECISA_DE_NAMESPACES();
    rede.emplace();
    a = rede->hospedeiro("a", {"10.77.0.1/24", "10.77.0.2/24", "192.168.77.1/24"});
    b = rede->hospedeiro("b", {"10.77.0.9/24", "10.77.0.99/24", "192.168.77.9/24"});
    teste::DentroDe dentro(a);
    eco.emplace(PORTA, parar,
                Arredores{[this] { return agora.load(); },
                          [] { return rede::Inventario().enderecos_do_eco(); }});
    linha = std::thread([this] { eco->roda(); });  // born inside "a"
  }
  void TearDown() override {
    parar.sinaliza();
    if (eco) eco->acorda();
    if (linha.joinable()) linha.join();
    if (eco) eco->fecha();
  }
  Cliente de_b(const std::string& ip, const std::string& de = "") {
    teste::DentroDe dentro(b);
    return Cliente(ip, PORTA, de);
  }
  // Moves the clock past the next sweep and wakes the loop to see it.
  void varre() {
    agora.fetch_add(5);
    eco->acorda();
  }
  // Until `quer` holds, for at most 5 s.
  template <typename F>
  bool ate_que(F quer) {
    for (const double fim = plataforma::monotonico() + 5; plataforma::monotonico() < fim;)
      if (quer()) return true;
    return false;
  }

  std::optional<teste::RedeDeTeste> rede;
  std::string a, b;
  std::atomic<double> agora{1000};
  plataforma::Evento parar;
  std::optional<Eco> eco;
  std::thread linha;
};

TEST_F(EcoNaRede, RespostaSaiDoEnderecoPedido) {
  EXPECT_EQ(eco->enderecos(), (Lista{"10.77.0.1", "10.77.0.2", "127.0.0.1", "192.168.77.1"}));
  for (const char* ip : {"10.77.0.1", "10.77.0.2", "192.168.77.1"}) {
    Cliente c = de_b(ip);
    c.envia(std::string("para ") + ip);
    EXPECT_EQ(c.resposta(), std::string("para ") + ip);
  }
}

TEST_F(EcoNaRede, EnderecoNovoGanhaEcoEPerdeAoSair) {
  const Lista antes{"10.77.0.1", "10.77.0.2", "127.0.0.1", "192.168.77.1"};
  rede->em(a, "ip addr add 10.77.0.3/24 dev eth0");
  Cliente c = de_b("10.77.0.3");
  // Until the clock reaches the next sweep, the new address has no echo.
  c.envia("cedo");
  EXPECT_EQ(c.resposta(0.05), std::nullopt);
  EXPECT_EQ(eco->enderecos(), antes);
  varre();
  EXPECT_TRUE(ate_que([&] {
    c.envia("oi");
    return c.resposta(0.05) == "oi";
  }));
  rede->em(a, "ip addr del 10.77.0.3/24 dev eth0");
  varre();
  EXPECT_TRUE(ate_que([&] { return eco->enderecos() == antes; }));
}

// A reply that the route refuses costs that datagram only, and says nothing.
TEST_F(EcoNaRede, EnvioRecusadoPerdeSoAqueleDatagrama) {
  rede->em(a, "ip route add prohibit 10.77.0.99/32");
  ::testing::internal::CaptureStdout();
  Cliente recusado = de_b("10.77.0.1", "10.77.0.99");
  Cliente outro = de_b("10.77.0.1", "10.77.0.9");
  for (int i = 0; i < 3; ++i) {
    recusado.envia("perdido");
    outro.envia("ok " + std::to_string(i));
    EXPECT_EQ(outro.resposta(), "ok " + std::to_string(i));
  }
  EXPECT_EQ(recusado.resposta(0.2), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace canais
