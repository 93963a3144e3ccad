// The listen queue under a burst of connections, with the kernel's own
// count of the SYNs it dropped, in a network namespace of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "apoio/rede_de_teste.h"
#include "plataforma/relogio.h"
#include "plataforma/servidor_tcp.h"

namespace plataforma {
namespace {

void eco_de_um_recebimento(Soquete& c, const Transporte&) {
  std::byte b[16];
  c.envia_tudo(std::span(b, c.recebe(b)));
}

// The kernel's count of SYNs dropped because a listen queue was full, in
// namespace `ns` (TcpExt ListenOverflows).
long transbordos(teste::RedeDeTeste& rede, const std::string& ns) {
  std::istringstream netstat(rede.em(ns, "cat /proc/net/netstat"));
  for (std::string nomes, valores;
       std::getline(netstat, nomes) && std::getline(netstat, valores);) {
    if (!nomes.starts_with("TcpExt:")) continue;
    std::istringstream n(nomes), v(valores);
    for (std::string nome, valor; n >> nome && v >> valor;)
      if (nome == "ListenOverflows") return std::stol(valor);
  }
  throw std::runtime_error("sem ListenOverflows em /proc/net/netstat");
}

// A burst of connections that comes faster than the accept loop takes them
// waits in the listen queue. With a queue of 5 the kernel dropped the SYNs
// past the sixth, and those clients waited a second or more for the retry.
TEST(ServidorTcp, RajadaDeConexoesCabeNaFila) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("a", {});
  teste::DentroDe dentro(ns);
  constexpr std::size_t RAJADA = 200;
  ServidorTcp servidor({"127.0.0.1", 0}, eco_de_um_recebimento);  // not accepting yet

  std::vector<Soquete> clientes;
  std::vector<pollfd> espera;
  sockaddr_in destino{};
  destino.sin_family = AF_INET;
  destino.sin_port = htons(servidor.porta());
  destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (std::size_t i = 0; i < RAJADA; ++i) {
    Soquete c = Soquete::tcp();
    ::fcntl(c.descritor(), F_SETFL, O_NONBLOCK);
    const int r =
        ::connect(c.descritor(), reinterpret_cast<const sockaddr*>(&destino), sizeof destino);
    ASSERT_TRUE(r == 0 || errno == EINPROGRESS) << std::strerror(errno);
    espera.push_back({c.descritor(), POLLOUT, 0});
    clientes.push_back(std::move(c));
  }
  // Every handshake completes at once, or the kernel has dropped a SYN.
  std::size_t conectados = 0;
  const double prazo = monotonico() + 10;
  while (monotonico() < prazo && transbordos(rede, ns) == 0) {
    ::poll(espera.data(), espera.size(), 100);
    conectados = 0;
    for (const pollfd& p : espera) conectados += (p.revents & POLLOUT) != 0;
    if (conectados == RAJADA) break;
  }
  EXPECT_EQ(transbordos(rede, ns), 0);
  ASSERT_EQ(conectados, RAJADA);

  std::thread aceita([&] { servidor.serve(); });
  std::byte b[16];
  for (Soquete& c : clientes) {
    ::fcntl(c.descritor(), F_SETFL, 0);
    c.tempo_limite(5.0);
    c.envia_tudo(bytes_de("oi"));
    EXPECT_EQ(c.recebe(b), 2u);
  }
  servidor.para();
  aceita.join();
}

}  // namespace
}  // namespace plataforma
