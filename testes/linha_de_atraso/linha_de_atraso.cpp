// A delay line for test links, since these kernels have no netem: run in a
// middle namespace between two veths that carry no address there, it passes
// every frame from one to the other, each after the same fixed delay, both
// ways. TCP then sees a real round trip, which a shaper alone never adds.
//
//   linha_de_atraso IF_A IF_B ATRASO_MS SEGUNDOS
//
// Each frame travels with its virtio header, so that what the veths hand over
// with its checksum still to fill in, or as one large segment for several,
// goes on as the kernel gave it. Ends after SEGUNDOS, or at SIGTERM; status 1
// with a line on a failed call.
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

using Relogio = std::chrono::steady_clock;

// Past this much in flight one way (far beyond a test link's bandwidth-delay
// product), frames are dropped as a full router queue would.
constexpr std::size_t MAX_NA_FILA = 64u << 20;
constexpr int BUFFER_DO_SOQUETE = 32 << 20;
// A virtio header and the largest segment a veth hands over whole.
constexpr std::size_t MAX_QUADRO = 1u << 18;

volatile std::sig_atomic_t parar = 0;

[[noreturn]] void falha(const char* chamada, const std::string& detalhe) {
  std::fprintf(stderr, "linha_de_atraso: %s %s: %s\n", chamada, detalhe.c_str(),
               std::strerror(errno));
  std::exit(1);
}

// A raw packet socket on one interface, closed when the line ends.
class Porta {
 public:
  explicit Porta(const std::string& nome) : _nome(nome) {
    _fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (_fd < 0) falha("socket", nome);
    _indice = static_cast<int>(if_nametoindex(nome.c_str()));
    if (_indice == 0) falha("if_nametoindex", nome);
    sockaddr_ll endereco{};
    endereco.sll_family = AF_PACKET;
    endereco.sll_protocol = htons(ETH_P_ALL);
    endereco.sll_ifindex = _indice;
    const int sim = 1;
    if (setsockopt(_fd, SOL_PACKET, PACKET_VNET_HDR, &sim, sizeof sim) < 0)
      falha("setsockopt", nome);
    // The default receive buffer holds three of the large segments a veth
    // hands over: a burst beyond it would be lost here, not on the link.
    const int buffer = BUFFER_DO_SOQUETE;
    if (setsockopt(_fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) < 0 ||
        setsockopt(_fd, SOL_SOCKET, SO_SNDBUFFORCE, &buffer, sizeof buffer) < 0)
      falha("setsockopt", nome);
    if (bind(_fd, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) < 0) falha("bind", nome);
    // Frames for the hosts on either side, not for this namespace.
    packet_mreq promiscuo{};
    promiscuo.mr_ifindex = _indice;
    promiscuo.mr_type = PACKET_MR_PROMISC;
    if (setsockopt(_fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuo, sizeof promiscuo) < 0)
      falha("setsockopt", nome);
  }
  Porta(const Porta&) = delete;
  Porta& operator=(const Porta&) = delete;
  ~Porta() { close(_fd); }

  int fd() const { return _fd; }

  // The next frame that arrived from the wire (not one this line sent out);
  // empty when none is waiting.
  std::vector<unsigned char> recebe() {
    for (;;) {
      sockaddr_ll de{};
      socklen_t tamanho = sizeof de;
      const ssize_t n = recvfrom(_fd, _buffer.data(), _buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&de), &tamanho);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return {};
        falha("recvfrom", _nome);
      }
      if (de.sll_pkttype == PACKET_OUTGOING) continue;
      return {_buffer.begin(), _buffer.begin() + n};
    }
  }

  void envia(const std::vector<unsigned char>& quadro) {
    // A full device queue loses the frame, as a wire would.
    if (send(_fd, quadro.data(), quadro.size(), 0) < 0 && errno != ENOBUFS && errno != EAGAIN)
      falha("send", _nome);
  }

 private:
  std::string _nome;
  std::vector<unsigned char> _buffer = std::vector<unsigned char>(MAX_QUADRO);
  int _fd = -1;
  int _indice = 0;
};

struct Quadro {
  Relogio::time_point sai;
  std::vector<unsigned char> bytes;
};

// One direction of the line.
struct Sentido {
  Porta& de;
  Porta& para;
  std::deque<Quadro> fila;
  std::size_t na_fila = 0;

  void recebe(Relogio::duration atraso) {
    for (auto quadro = de.recebe(); !quadro.empty(); quadro = de.recebe()) {
      if (na_fila + quadro.size() > MAX_NA_FILA) continue;
      na_fila += quadro.size();
      fila.push_back({Relogio::now() + atraso, std::move(quadro)});
    }
  }

  void envia_os_vencidos() {
    const auto agora = Relogio::now();
    while (!fila.empty() && fila.front().sai <= agora) {
      para.envia(fila.front().bytes);
      na_fila -= fila.front().bytes.size();
      fila.pop_front();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "uso: linha_de_atraso IF_A IF_B ATRASO_MS SEGUNDOS\n");
    return 2;
  }
  const auto atraso = std::chrono::duration_cast<Relogio::duration>(
      std::chrono::duration<double, std::milli>(std::atof(argv[3])));
  const auto fim = Relogio::now() + std::chrono::seconds(std::atoi(argv[4]));
  std::signal(SIGTERM, [](int) { parar = 1; });
  std::signal(SIGINT, [](int) { parar = 1; });

  Porta a(argv[1]), b(argv[2]);
  Sentido sentidos[] = {{a, b, {}, 0}, {b, a, {}, 0}};
  pollfd esperas[] = {{a.fd(), POLLIN, 0}, {b.fd(), POLLIN, 0}};
  while (!parar && Relogio::now() < fim) {
    auto proxima = fim;
    for (const Sentido& s : sentidos)
      if (!s.fila.empty() && s.fila.front().sai < proxima) proxima = s.fila.front().sai;
    const auto espera = std::max(Relogio::duration::zero(), proxima - Relogio::now());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(espera).count();
    const timespec limite{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
    if (ppoll(esperas, 2, &limite, nullptr) < 0 && errno != EINTR) falha("ppoll", "");
    for (Sentido& s : sentidos) s.recebe(atraso);
    for (Sentido& s : sentidos) s.envia_os_vencidos();
  }
  return 0;
}
