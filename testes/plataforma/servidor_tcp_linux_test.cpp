// The listen queue under a burst of connections, with the kernel's own
// count of the SYNs it dropped, and the caps on connections per address and
// in all, in a network namespace of the test's own.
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

void eco_de_um_recebimento(Soquete& c, const Transporte&, Vagas::Vaga&) {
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

// Past a cap a connection gets its refusal at once and is closed, while the
// held ones stay served; a place comes back when its connection ends.
TEST(ServidorTcp, AlemDosLimitesRecusaNaHoraEAVagaVolta) {
  PRECISA_DE_NAMESPACES();
  teste::RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("a", {"10.77.0.1/24", "10.77.0.2/24", "10.77.0.3/24"});
  teste::DentroDe dentro(ns);
  ServidorTcp servidor({"10.77.0.1", 0}, eco_de_um_recebimento, {},
                       [](Soquete& c) { c.envia_tudo(bytes_de("cheio")); }, {}, {2, 3});
  std::thread aceita([&] { servidor.serve(); });
  auto de = [&](const char* origem) {
    Soquete c = Soquete::tcp();
    c.liga(origem, 0);
    c.conecta("10.77.0.1", servidor.porta());
    c.tempo_limite(5.0);
    return c;
  };
  auto recusada = [](Soquete& c) {
    std::string visto(16, '\0');
    std::size_t n = 0;
    for (std::size_t k; (k = c.recebe(std::as_writable_bytes(std::span(visto)).subspan(n))) > 0;)
      n += k;
    return visto.substr(0, n) == "cheio";
  };
  auto servida = [](Soquete& c) {
    const Soquete* s[] = {&c};
    if (!prontos_para_ler(s, 0.2).empty()) return false;  // neither a refusal nor a close
    c.envia_tudo(bytes_de("oi"));
    std::byte b[16];
    return c.recebe(b) == 2;
  };

  Soquete a1 = de("10.77.0.1"), a2 = de("10.77.0.1"), a3 = de("10.77.0.1");
  EXPECT_TRUE(recusada(a3)) << "o limite por endereço";
  Soquete b1 = de("10.77.0.2");
  Soquete c1 = de("10.77.0.3");
  EXPECT_TRUE(recusada(c1)) << "o limite total";
  EXPECT_TRUE(servida(a1));
  EXPECT_TRUE(servida(b1));
  // The two connections' threads give their places back as they end.
  bool voltou = false;
  for (const double fim = monotonico() + 5; !voltou && monotonico() < fim;) {
    Soquete c = de("10.77.0.3");
    voltou = servida(c);
    if (!voltou) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(voltou);
  EXPECT_TRUE(servida(a2));
  servidor.para();
  aceita.join();
}

}  // namespace
}  // namespace plataforma
