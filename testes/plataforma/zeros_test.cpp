#include "plataforma/zeros.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "plataforma/erro.h"

namespace plataforma {
namespace {

// Both ends of one loopback TCP connection: {sender, receiver}.
std::pair<Soquete, Soquete> conexao() {
  Soquete escuta = Soquete::tcp();
  escuta.liga("127.0.0.1", 0);
  escuta.escuta(1);
  Soquete cliente = Soquete::tcp();
  cliente.conecta("127.0.0.1", escuta.local().porta);
  std::optional<Soquete> aceito = escuta.aceita(1.0);
  if (!aceito) throw std::runtime_error("accept");
  return {std::move(*aceito), std::move(cliente)};
}

// Counts to the end of the stream; false in `zeros` if any byte was not 0.
struct Recebido {
  std::uint64_t bytes = 0;
  bool zeros = true;
};

Recebido recebe_tudo(Soquete& s) {
  Recebido r;
  std::vector<std::byte> b(100000);
  while (const std::size_t n = s.recebe(b)) {
    r.bytes += n;
    r.zeros = r.zeros && std::all_of(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n),
                                     [](std::byte x) { return x == std::byte{0}; });
  }
  return r;
}

TEST(Zeros, EnviaExatamenteOsBytesPedidosTodosZero) {
  // Around the block's size, and several blocks with a shorter last one.
  for (const std::uint64_t n : {0ULL, 1ULL, 65535ULL, 65536ULL, 65537ULL, 1'000'000ULL}) {
    auto [envia, recebe] = conexao();
    Recebido r;
    std::thread leitor([&, &recebe = recebe] { r = recebe_tudo(recebe); });
    envia_zeros(envia, n);
    envia.desliga_escrita();
    leitor.join();
    EXPECT_EQ(r.bytes, n) << n;
    EXPECT_TRUE(r.zeros) << n;
  }
}

TEST(Zeros, ParQueSumiuEErroDeConexaoPerdidaNaoSinal) {
  auto [envia, recebe] = conexao();
  recebe.fecha();
  // Without care, the send after the reset would end this process (SIGPIPE).
  try {
    for (int i = 0; i < 64; ++i) envia_zeros(envia, 1 << 20);
    FAIL() << "o envio deveria falhar";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(conexao_perdida(e.code())) << e.what();
  }
}

}  // namespace
}  // namespace plataforma
