// The echo's and the relay's sockets as the system holds them: a receive
// buffer larger than the system's default, read from the kernel (ss), so
// that a burst of datagrams waits for the service thread instead of being
// dropped.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "apoio/servidor_de_teste.h"

namespace {

using teste::ServidorDeTeste;

// The receive buffer in force of the UDP socket bound to `local`, as ss
// reports it (skmem "rb"), or -1 when there is none.
long buffer_em_vigor(ServidorDeTeste& s, const std::string& local) {
  const std::string saida = s.rede().em(s.ns(), "ss -uanm");
  const std::regex linha(std::regex_replace(local, std::regex("\\."), "\\.") +
                         R"(\s[^\n]*\n\s*skmem:\(r\d+,rb(\d+))");
  std::smatch m;
  return std::regex_search(saida, m, linha) ? std::stol(m[1]) : -1;
}

long padrao_do_sistema() {
  long n = 0;
  std::ifstream("/proc/sys/net/core/rmem_default") >> n;
  return n;
}

TEST(BufferDeRecepcao, EcoERetransmissorPedemMaisQueOPadrao) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste::Abertura a;
  a.enderecos = {"10.89.0.1/24"};
  ServidorDeTeste s(a);
  const long padrao = padrao_do_sistema();
  ASSERT_GT(padrao, 0);
  // The service set opens the echo and the relay before the HTTP listener
  // that the helper has waited for.
  for (const std::string local : {"127.0.0.1:9000", "10.89.0.1:9000", "10.89.0.1:3478"})
    EXPECT_GT(buffer_em_vigor(s, local), padrao) << local;
}

}  // namespace
