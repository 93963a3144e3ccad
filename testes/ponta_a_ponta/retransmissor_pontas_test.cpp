// The relay against TURN clients that nobody here wrote: python3-aioice and
// coturn's turnutils_uclient, run inside the relay's network namespace.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "apoio/retransmissor_na_rede.h"

namespace {

using teste::IP1;
using teste::PORTA;

class RetransmissorComPontas : public teste::RetransmissorNaRede {
 protected:
  // Runs `comando` in the namespace; fails the test with its output if it fails.
  std::string roda(const std::string& comando) {
    try {
      return em(comando);
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << e.what();
      return {};
    }
  }
};

TEST_F(RetransmissorComPontas, AioiceAlocaETrocaDadosPorCanaisEIndicacoes) {
  abre();
  const std::string saida =
      roda("/usr/bin/python3 " KESTROM_FONTES "/testes/ponta_a_ponta/turn_aioice.py " + IP1 + " " +
           std::to_string(PORTA) + " kestrom " + canais::TURN_SENHA);
  EXPECT_EQ(saida.find("FALHOU"), std::string::npos) << saida;
  EXPECT_NE(saida.find("ok: Send de B chega a A como Data"), std::string::npos) << saida;
  // aioice deletes its allocations with Refresh 0 when it closes.
  EXPECT_EQ(retransmissor().numero_de_alocacoes(), 0u);
}

TEST_F(RetransmissorComPontas, TurnutilsUclientRetransmiteTudo) {
  if (std::system("command -v turnutils_uclient >/dev/null 2>&1") != 0) {
    if (teste::em_ci()) FAIL() << "falta turnutils_uclient (coturn)";
    GTEST_SKIP() << "falta turnutils_uclient (coturn)";
  }
  abre();
  // Two clients sending to each other through the relay with Send
  // indications (-s); its channel numbers come from the older range
  // 0x4000-0x7FFF, most of which this relay refuses as RFC 8656 asks.
  const std::string saida =
      roda("turnutils_uclient -y -s -c -n 40 -z 5 -l 200 -m 2 -u kestrom -w " + canais::TURN_SENHA +
           " -p " + std::to_string(PORTA) + " " + IP1);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      saida, m, std::regex(R"(start_mclient: tot_send_msgs=(\d+), tot_recv_msgs=(\d+))")))
      << saida;
  EXPECT_EQ(m[1], "80") << saida;
  EXPECT_EQ(m[2], "80") << saida;
  EXPECT_NE(saida.find("Total lost packets 0 (0.000000%)"), std::string::npos) << saida;
}

}  // namespace
