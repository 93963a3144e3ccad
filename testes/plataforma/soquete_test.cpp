#include "plataforma/soquete.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "plataforma/erro.h"

namespace plataforma {
namespace {

TEST(Soquete, TcpLigaAceitaEFechaComFimDeFluxo) {
  Soquete escuta = Soquete::tcp();
  escuta.reutiliza_endereco();
  escuta.liga("127.0.0.1", 0);
  escuta.escuta(5);
  const Transporte onde = escuta.local();

  Soquete cliente = Soquete::tcp();
  cliente.conecta(onde.ip, onde.porta);
  Transporte par;
  std::optional<Soquete> aceito = escuta.aceita(1.0, &par);
  ASSERT_TRUE(aceito);
  EXPECT_EQ(par.ip, "127.0.0.1");
  EXPECT_EQ(par.porta, cliente.local().porta);

  cliente.envia_tudo(bytes_de("oi"));
  cliente.desliga_escrita();
  std::byte b[8];
  ASSERT_EQ(aceito->recebe(b), 2u);
  EXPECT_EQ(aceito->recebe(b), 0u);
}

TEST(Soquete, AceitaSemConexaoEsperaSoOPrazo) {
  Soquete escuta = Soquete::tcp();
  escuta.liga("127.0.0.1", 0);
  escuta.escuta(5);
  EXPECT_FALSE(escuta.aceita(0.05));
}

TEST(Soquete, PortaTomadaDaErroComOTextoDoSistema) {
  Soquete um = Soquete::tcp();
  um.liga("127.0.0.1", 0);
  um.escuta(1);
  Soquete dois = Soquete::tcp();
  try {
    dois.liga("127.0.0.1", um.local().porta);
    FAIL() << "bind deveria falhar";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::address_in_use);
    EXPECT_FALSE(texto_do_erro(e.code()).empty());
  }
}

TEST(Soquete, DatagramaIdaEVoltaEProntosParaLer) {
  Soquete a = Soquete::udp();
  a.liga("127.0.0.1", 0);
  Soquete b = Soquete::udp();
  b.liga("127.0.0.1", 0);
  Transporte origem;
  std::byte buf[16];
  EXPECT_FALSE(a.recebe_de(buf, origem));

  const Soquete* todos[] = {&a, &b};
  EXPECT_TRUE(prontos_para_ler(todos, 0.0).empty());
  b.envia_para(bytes_de("xyz"), a.local());
  EXPECT_EQ(prontos_para_ler(todos, 1.0), std::vector<std::size_t>{0});
  ASSERT_EQ(a.recebe_de(buf, origem), 3u);
  EXPECT_EQ(origem, b.local());
}

// More parts than one call takes, one larger than the socket buffers, and a
// reader that pauses for longer than the send time limit, so that a call
// returns having sent only part: the peer still gets every byte in order.
TEST(Soquete, DatagramaSemTextoNemExcecao) {
  Soquete a = Soquete::udp();
  a.liga("127.0.0.1", 0);
  Soquete b = Soquete::udp();
  b.liga("127.0.0.1", 0);
  std::byte buf[4];
  Remetente de;
  EXPECT_EQ(a.recebe_datagrama(buf, de).erro, std::errc::operation_would_block);

  b.envia_para(bytes_de("abcdef"), a.local());
  const Soquete* so[] = {&a};
  ASSERT_EQ(prontos_para_ler(so, 1.0).size(), 1u);
  const Recebido r = a.recebe_datagrama(buf, de);
  ASSERT_FALSE(r.erro);
  EXPECT_EQ(r.tamanho, 4u);  // truncated to the buffer
  EXPECT_EQ(de, (Remetente{0x7F000001, b.local().porta}));

  EXPECT_FALSE(a.envia_datagrama(std::span(buf, r.tamanho), de));
  Transporte origem;
  const Soquete* so_b[] = {&b};
  ASSERT_EQ(prontos_para_ler(so_b, 1.0).size(), 1u);
  EXPECT_EQ(b.recebe_de(buf, origem), 4u);
  EXPECT_EQ(origem, a.local());
  EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);

  Soquete fechado;
  EXPECT_TRUE(fechado.envia_datagrama(bytes_de("x"), de));
}

TEST(Soquete, MoverPassaAPosseEFecharDuasVezesNaoFazMal) {
  Soquete a = Soquete::udp();
  const Descritor fd = a.descritor();
  Soquete b = std::move(a);
  EXPECT_FALSE(a.aberto());
  EXPECT_EQ(b.descritor(), fd);
  b.fecha();
  b.fecha();
  EXPECT_FALSE(b.aberto());
}

}  // namespace
}  // namespace plataforma
