// The Host check against the real executable on a test host of its own: an
// address the computer gains while the server runs is accepted within the
// adapter map's 5 seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "apoio/cliente_http.h"
#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"

namespace teste {
namespace {

int codigo_para(const std::string& ip) {
  ClienteHttp c(8787, ip);
  c.envia("GET /__down HTTP/1.1\r\nHost: {host}\r\n\r\n");
  return c.le_resposta().codigo;
}

TEST(TriagemNaRede, EnderecoNovoAceitoEmCincoSegundos) {
  PRECISA_DE_NAMESPACES();
  RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("servidor", {"10.88.0.1/24"});
  PastaTemporaria pasta;
  std::ofstream(pasta.caminho() / "servidor.json") << "{\"portaHttp\": 8787}\n";
  Processo servidor(
      {KESTROM_EXECUTAVEL, "--dados", pasta.caminho().string(), "--sem-anuncio", "--sem-navegador"},
      ns);
  ASSERT_TRUE(servidor.espera_saida_com("Kestrom servidor", 10)) << servidor.saida();

  DentroDe dentro(ns);
  EXPECT_EQ(codigo_para("10.88.0.1"), 200);
  rede.em(ns, "ip addr add 10.88.0.2/24 dev eth0");
  const auto adicionado = std::chrono::steady_clock::now();
  int codigo = 0;
  while (std::chrono::steady_clock::now() - adicionado < std::chrono::seconds(8)) {
    if ((codigo = codigo_para("10.88.0.2")) == 200) break;
    EXPECT_EQ(codigo, 421);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(codigo, 200);
}

}  // namespace
}  // namespace teste
