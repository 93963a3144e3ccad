#include "plataforma/servidor_tcp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "apoio/ouvinte_de_teste.h"
#include "plataforma/erro.h"

namespace plataforma {
namespace {

using teste::Ouvinte;

// Echoes what one receive brings; a single byte makes it throw.
void eco_de_um_recebimento(Soquete& c, const Transporte&, Vagas::Vaga&) {
  std::byte b[16];
  const std::size_t n = c.recebe(b);
  if (n == 1) throw std::runtime_error("um tratador que falha");
  c.envia_tudo(std::span(b, n));
}

TEST(ServidorTcp, DepoisDoTratadorFechaAConexaoEOLacoSegue) {
  Ouvinte ouvinte(eco_de_um_recebimento);
  Soquete falha = ouvinte.conecta();
  falha.envia_tudo(bytes_de("!"));
  std::byte b[16];
  EXPECT_EQ(falha.recebe(b), 0u);  // closed after the handler threw

  Soquete c = ouvinte.conecta();
  c.envia_tudo(bytes_de("oi"));
  EXPECT_EQ(c.recebe(b), 2u);
  EXPECT_EQ(c.recebe(b), 0u);  // the sending direction shut after the handler
}

TEST(ServidorTcp, OTratadorRecebeOEnderecoDoPar) {
  // Shared with the connection's detached thread, which may still be
  // leaving `sinaliza` when the test ends.
  struct Visto {
    Transporte par;
    Evento atendido;
  };
  auto visto = std::make_shared<Visto>();
  Ouvinte ouvinte([visto](Soquete&, const Transporte& par, Vagas::Vaga&) {
    visto->par = par;
    visto->atendido.sinaliza();
  });
  Soquete c = ouvinte.conecta();
  ASSERT_TRUE(visto->atendido.espera(5.0));
  EXPECT_EQ(visto->par.ip, "127.0.0.1");
  EXPECT_EQ(visto->par.porta, c.local().porta);
}

// A connection whose thread cannot start is closed and reported; the loop
// goes on to serve the next one.
TEST(ServidorTcp, LinhaQueNaoNasceFechaSoAquelaConexao) {
  std::atomic<int> tentativas{0};
  std::atomic<int> falhas{0};
  Ouvinte ouvinte(
      eco_de_um_recebimento, [&](const Transporte&, const std::system_error&) { ++falhas; },
      [&](std::function<void()> trabalho) {
        if (tentativas++ == 0)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        std::thread(std::move(trabalho)).detach();
      });
  std::byte b[16];
  Soquete sem_linha = ouvinte.conecta();
  EXPECT_EQ(sem_linha.recebe(b), 0u);
  EXPECT_EQ(falhas.load(), 1);

  Soquete c = ouvinte.conecta();
  c.envia_tudo(bytes_de("oi"));
  EXPECT_EQ(c.recebe(b), 2u);
}

TEST(ServidorTcp, PortaOcupadaFalhaComOErroDoSistema) {
  Soquete ocupa = Soquete::tcp();
  ocupa.liga("127.0.0.1", 0);
  ocupa.escuta(1);
  try {
    ServidorTcp s({"127.0.0.1", ocupa.local().porta}, eco_de_um_recebimento);
    FAIL() << "o ouvinte deveria falhar";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::address_in_use);
  }
}

}  // namespace
}  // namespace plataforma
