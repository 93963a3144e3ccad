#include "servidor/canais/fonte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "plataforma/erro.h"
#include "servidor/canais/servidor_tcp.h"

namespace canais {
namespace {

using plataforma::Soquete;

// A listener on loopback with its accept loop on a thread of its own.
class Ouvinte {
 public:
  explicit Ouvinte(ServidorTcp::Tratador t)
      : _servidor({"127.0.0.1", 0}, std::move(t)), _linha([this] { _servidor.serve(); }) {}
  ~Ouvinte() { fecha(); }
  void fecha() {
    _servidor.desliga();
    if (_linha.joinable()) _linha.join();
    _servidor.fecha();
  }
  Soquete conecta() {
    Soquete c = Soquete::tcp();
    c.conecta("127.0.0.1", _servidor.porta());
    c.tempo_limite(5.0);
    return c;
  }
  std::uint16_t porta() const { return _servidor.porta(); }

 private:
  ServidorTcp _servidor;
  std::thread _linha;
};

// Reads exactly `n` bytes; true when all were zero.
bool so_zeros(Soquete& c, std::size_t n) {
  std::vector<std::byte> b(64 * 1024);
  while (n > 0) {
    const std::size_t k = c.recebe(std::span(b.data(), std::min(n, b.size())));
    if (k == 0) return false;
    if (std::any_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(k),
                    [](std::byte x) { return x != std::byte{0}; }))
      return false;
    n -= k;
  }
  return true;
}

TEST(Fonte, ZerosAteODispositivoFecharMesmoDepoisDoOuvinte) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Ouvinte fonte(Fonte::trata);
  Soquete a = fonte.conecta();
  Soquete b = fonte.conecta();
  // What the device sends is never read, and does not stop the stream.
  a.envia_tudo(plataforma::bytes_de(std::string(1000, 'x')));
  EXPECT_TRUE(so_zeros(a, 3 * Fonte::BLOCO + 17));
  EXPECT_TRUE(so_zeros(b, 1 << 20));

  // Closed for a change of ports: streaming connections go on, new ones are refused.
  const std::uint16_t porta = fonte.porta();
  fonte.fecha();
  EXPECT_TRUE(so_zeros(a, 4 << 20));
  Soquete tarde = Soquete::tcp();
  EXPECT_THROW(tarde.conecta("127.0.0.1", porta), std::system_error);

  // The device hangs up: its thread ends without a word.
  a.fecha();
  b.fecha();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ServidorTcp, DepoisDoTratadorFechaAConexaoEOLacoSegue) {
  Ouvinte eco_de_linha([](Soquete& c) {
    std::byte b[16];
    const std::size_t n = c.recebe(b);
    if (n == 1) throw std::runtime_error("um tratador que falha");
    c.envia_tudo(std::span(b, n));
  });
  Soquete falha = eco_de_linha.conecta();
  falha.envia_tudo(plataforma::bytes_de("!"));
  std::byte b[16];
  EXPECT_EQ(falha.recebe(b), 0u);  // closed after the handler threw

  Soquete c = eco_de_linha.conecta();
  c.envia_tudo(plataforma::bytes_de("oi"));
  EXPECT_EQ(c.recebe(b), 2u);
  EXPECT_EQ(c.recebe(b), 0u);  // the sending direction shut after the handler
}

TEST(ServidorTcp, PortaOcupadaFalhaComOErroDoSistema) {
  Soquete ocupa = Soquete::tcp();
  ocupa.liga("127.0.0.1", 0);
  ocupa.escuta(1);
  try {
    ServidorTcp s({"127.0.0.1", ocupa.local().porta}, Fonte::trata);
    FAIL() << "o ouvinte deveria falhar";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EADDRINUSE);
  }
}

}  // namespace
}  // namespace canais
