// What the POSIX sockets do that Windows' do not promise.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/erro.h"
#include "plataforma/soquete.h"

namespace plataforma {
namespace {

TEST(SoqueteNoLinux, PortaTomadaDaOTextoDoStrerror) {
  Soquete um = Soquete::tcp();
  um.liga("127.0.0.1", 0);
  um.escuta(1);
  Soquete dois = Soquete::tcp();
  try {
    dois.liga("127.0.0.1", um.local().porta);
    FAIL() << "bind deveria falhar";
  } catch (const std::system_error& e) {
    EXPECT_EQ(texto_do_erro(e.code()), std::strerror(EADDRINUSE));
  }
}

// A send that runs into its time limit goes on where it stopped; Windows
// leaves a socket whose send timed out in no state to go on.
TEST(SoqueteNoLinux, EnviaPartesEmSequenciaAposOPrazo) {
  Soquete escuta = Soquete::tcp();
  escuta.liga("127.0.0.1", 0);
  escuta.escuta(1);
  Soquete cliente = Soquete::tcp();
  cliente.conecta("127.0.0.1", escuta.local().porta);
  std::optional<Soquete> par = escuta.aceita(1.0);
  ASSERT_TRUE(par);

  std::string grande(8 << 20, '\0');
  for (std::size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i % 251);
  std::vector<std::string> textos{"ab", "", grande};
  for (int i = 0; i < 40; ++i) textos.push_back(std::to_string(i));
  std::vector<std::span<const std::byte>> partes;
  std::string esperado;
  for (const std::string& t : textos) {
    partes.push_back(bytes_de(t));
    esperado += t;
  }
  std::string recebido;
  std::thread leitor([&] {
    std::byte b[4096];
    while (const std::size_t n = par->recebe(b)) {
      if (recebido.size() < (1 << 20) && recebido.size() + n >= (1 << 20))
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
      recebido.append(reinterpret_cast<char*>(b), n);
    }
  });
  cliente.tempo_limite(0.5);
  cliente.envia_tudo(partes);
  cliente.desliga_escrita();
  leitor.join();
  EXPECT_TRUE(recebido == esperado) << recebido.size() << " de " << esperado.size();
}

// Under wine 8 the send to a peer that closed blocks for good instead of
// failing, so this runs on Linux only; Windows itself reports the reset.
TEST(SoqueteNoLinux, EnviarAUmParQueSumiuEConexaoPerdida) {
  Soquete escuta = Soquete::tcp();
  escuta.liga("127.0.0.1", 0);
  escuta.escuta(1);
  Soquete cliente = Soquete::tcp();
  cliente.conecta("127.0.0.1", escuta.local().porta);
  escuta.aceita(1.0).reset();  // accepted and closed at once
  std::vector<std::byte> muito(1 << 20);
  try {
    for (int i = 0; i < 64; ++i) cliente.envia_tudo(muito);
    FAIL() << "o envio deveria falhar";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(conexao_perdida(e.code())) << e.what();
  }
}

}  // namespace
}  // namespace plataforma
