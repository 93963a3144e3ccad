#include "plataforma/envio_em_partes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace plataforma {
namespace {

// A system that takes at most `limite` bytes per call, whatever it is given.
std::string envia_com_limite(const std::vector<std::string>& textos, std::size_t limite) {
  std::vector<std::span<const std::byte>> partes;
  for (const std::string& t : textos) partes.push_back(std::as_bytes(std::span(t)));
  std::string saiu;
  EnvioEmPartes envio(partes);
  // Bounded, so that a send that never ends fails instead of hanging.
  for (int chamadas = 0; !envio.acabou() && chamadas < 100'000; ++chamadas) {
    EnvioEmPartes::Pecas pecas;
    const std::size_t n = envio.proximas(pecas);
    EXPECT_LE(n, EnvioEmPartes::MAX_PECAS);
    std::size_t tomou = 0;
    for (std::size_t i = 0; i < n && tomou < limite; ++i) {
      const std::size_t k = std::min(pecas[i].size(), limite - tomou);
      for (std::byte b : pecas[i].first(k)) saiu += static_cast<char>(b);
      tomou += k;
    }
    envio.foram(tomou);
  }
  EXPECT_TRUE(envio.acabou());
  return saiu;
}

TEST(EnvioEmPartes, CadaByteSaiUmaVezEmOrdemPorMaisCurtoQueSejaOEnvio) {
  std::vector<std::string> muitas;  // more parts than one call takes
  for (int i = 0; i < 40; ++i)
    muitas.push_back(i % 7 == 0 ? "" : std::string(i, char('a' + i % 26)));
  const std::vector<std::vector<std::string>> casos = {
      {"cabeçalho\r\n", "corpo"}, {"", "", "só depois de vazias", ""}, {""}, {}, muitas,
  };
  for (const auto& textos : casos) {
    std::string tudo;
    for (const std::string& t : textos) tudo += t;
    for (std::size_t limite : {1u, 2u, 5u, 17u, 1u << 20})
      EXPECT_EQ(envia_com_limite(textos, limite), tudo) << limite;
  }
}

}  // namespace
}  // namespace plataforma
