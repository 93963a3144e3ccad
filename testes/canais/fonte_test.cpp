#include "servidor/canais/fonte.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "apoio/ouvinte_de_teste.h"
#include "plataforma/erro.h"
#include "plataforma/evento.h"

namespace canais {
namespace {

using plataforma::Soquete;

using teste::Ouvinte;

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
  // Set when both connections' handlers have returned; the connection
  // threads hold it, since they may still be signalling it as the test ends.
  struct Fim {
    std::atomic<int> terminadas{0};
    plataforma::Evento evento;
  };
  const auto fim = std::make_shared<Fim>();
  Ouvinte fonte(
      [fim](Soquete& conexao, const plataforma::Transporte& par, plataforma::Vagas::Vaga& vaga) {
        Fonte::trata(conexao, par, vaga);
        if (++fim->terminadas == 2) fim->evento.sinaliza();
      });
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
  EXPECT_TRUE(fim->evento.espera(10));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A device that connects and never reads holds no thread for long: the
// kernel would otherwise keep its unsent data, and the thread, for ever.
TEST(Fonte, DispositivoQueNaoLeFechaAposOPrazo) {
  const auto fim = std::make_shared<plataforma::Evento>();
  Ouvinte fonte([fim](Soquete& conexao, const plataforma::Transporte&, plataforma::Vagas::Vaga&) {
    Fonte(conexao, 0.3).atende();
    fim->sinaliza();
  });
  Soquete parado = fonte.conecta();
  EXPECT_TRUE(fim->espera(5));
}

}  // namespace
}  // namespace canais
