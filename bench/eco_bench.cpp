// The UDP echo against a plain recvfrom/sendto loop, in the same run, on
// loopback: packets per second and the round-trip median with 1 and with 16
// senders, each sender waiting for its reply before the next probe (as the
// app's latency probes do). Prints ours / reference.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "plataforma/evento.h"
#include "plataforma/relogio.h"
#include "servidor/canais/eco.h"

namespace {

using Relogio = std::chrono::steady_clock;
constexpr double SEGUNDOS = 2.0;  // per measurement
constexpr int RODADAS = 5;
constexpr std::size_t SONDA = 64;  // bytes per probe

sockaddr_in loopback(std::uint16_t porta) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The reference: the simplest echo there is, one socket, blocking calls.
class LacoSimples {
 public:
  // The member initialiser only opens the socket. The body then binds it, reads its port and sets
  // the timeout before starting the thread, so the loop never sees a half-prepared descriptor.
  LacoSimples() : _fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    // Port 0 leaves the choice to the kernel, and getsockname then writes the chosen port back
    // into `a`, in network byte order.
    sockaddr_in a = loopback(0);
    ::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t tamanho = sizeof a;
    ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &tamanho);
    _porta = ntohs(a.sin_port);
    // These 200 ms bound each blocking recvfrom, so that the loop returns to test _parar. Without
    // a timeout, the join in the destructor could wait forever on a silent socket.
    timeval t{0, 200000};
    ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    _linha = std::thread([this] {
      char b[2048];
      while (!_parar) {
        sockaddr_in de{};
        socklen_t n = sizeof de;
        const ssize_t r = ::recvfrom(_fd, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&de), &n);
        // A timeout gives -1 and goes back to the flag test; a datagram of zero bytes is still
        // echoed.
        if (r >= 0)
          ::sendto(_fd, b, static_cast<size_t>(r), 0, reinterpret_cast<sockaddr*>(&de), n);
      }
    });
  }
  ~LacoSimples() {
    // The descriptor is closed only after the join, since the thread may still be using it until
    // then.
    _parar = true;
    _linha.join();
    ::close(_fd);
  }
  std::uint16_t porta() const { return _porta; }

 private:
  int _fd;
  std::uint16_t _porta = 0;
  std::atomic<bool> _parar{false};
  std::thread _linha;
};

// Runs canais::Eco on a thread of its own and offers the same porta() as LacoSimples, so that mede
// drives both in the same way.
class EcoEmLinha {
 public:
  EcoEmLinha()
      : _eco(0, _parar,
             {plataforma::monotonico, [] { return std::vector<std::string>{"127.0.0.1"}; }}),
        _linha([this] { _eco.roda(); }) {}
  ~EcoEmLinha() {
    // The stop event is set before the wake-up, so the woken loop finds it signalled; fecha waits
    // until roda has returned.
    _parar.sinaliza();
    _eco.acorda();
    _linha.join();
    _eco.fecha();
  }
  std::uint16_t porta() const { return _eco.porta(); }

 private:
  // Members are built in declaration order: the event before the Eco that receives it, and the
  // thread last because it calls roda at once.
  plataforma::Evento _parar;
  canais::Eco _eco;
  std::thread _linha;
};

struct Medida {
  double pps;
  double p50_us;
  long perdidas;
};

// `remetentes` threads, each probing and waiting for the reply, for SEGUNDOS.
Medida mede(std::uint16_t porta, int remetentes) {
  // Sized before any thread starts and not resized afterwards, so each sender fills its own vector
  // without a lock. The loss counter is written by all of them and is therefore atomic.
  std::vector<std::vector<double>> rtts(static_cast<std::size_t>(remetentes));
  std::atomic<long> perdidas{0};
  const auto fim = Relogio::now() + std::chrono::duration<double>(SEGUNDOS);
  std::vector<std::thread> linhas;
  for (int i = 0; i < remetentes; ++i) {
    linhas.emplace_back([&, i] {
      const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      // Connecting fixes the peer: send and recv need no address, and the kernel discards
      // datagrams from other sources.
      const sockaddr_in a = loopback(porta);
      ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
      timeval t{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
      char sonda[SONDA] = {}, volta[2048];
      auto& minhas = rtts[static_cast<std::size_t>(i)];
      // Room taken in advance keeps reallocation out of the timed loop up to 400000 samples, which
      // is 200000 round trips per second over 2 s.
      minhas.reserve(400000);
      while (Relogio::now() < fim) {
        const auto ida = Relogio::now();
        ::send(fd, sonda, sizeof sonda, 0);
        // A timeout or a reply of another size counts as lost and leaves no time sample.
        if (::recv(fd, volta, sizeof volta, 0) != static_cast<ssize_t>(sizeof sonda)) {
          ++perdidas;
          continue;
        }
        minhas.push_back(std::chrono::duration<double, std::micro>(Relogio::now() - ida).count());
      }
      ::close(fd);
    });
  }
  for (auto& l : linhas) l.join();
  std::vector<double> todas;
  for (auto& r : rtts) todas.insert(todas.end(), r.begin(), r.end());
  // A partial ordering is enough for one position. With an even count this is the upper middle
  // sample: of 4, index 2.
  std::nth_element(todas.begin(), todas.begin() + static_cast<std::ptrdiff_t>(todas.size() / 2),
                   todas.end());
  return {static_cast<double>(todas.size()) / SEGUNDOS, todas[todas.size() / 2], perdidas.load()};
}

}  // namespace

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main() {
  std::printf(
      "eco UDP em 127.0.0.1, sondas de %zu bytes, %d rodadas alternadas de %.0f s, "
      "medianas\n",
      SONDA, RODADAS, SEGUNDOS);
  for (const int remetentes : {1, 16}) {
    std::vector<double> ref_pps, ref_p50, pps, p50;
    // Sums the losses of both servers over all rounds of this sender count.
    long perdidas = 0;
    for (int rodada = 0; rodada < RODADAS; ++rodada) {
      {
        // The block ends this server and joins its thread before the other is measured.
        // Alternating within each round spreads a drift in machine load over both.
        LacoSimples laco;
        const Medida m = mede(laco.porta(), remetentes);
        ref_pps.push_back(m.pps);
        ref_p50.push_back(m.p50_us);
        perdidas += m.perdidas;
      }
      {
        EcoEmLinha eco;
        const Medida m = mede(eco.porta(), remetentes);
        pps.push_back(m.pps);
        p50.push_back(m.p50_us);
        perdidas += m.perdidas;
      }
    }
    std::printf(
        "%2d remetente(s): laço simples %8.0f pacotes/s p50 %6.1f us | Eco %8.0f pacotes/s p50 "
        "%6.1f us | razão: taxa %.2f x, p50 %.2f x (sem resposta: %ld)\n",
        remetentes, mediana(ref_pps), mediana(ref_p50), mediana(pps), mediana(p50),
        mediana(pps) / mediana(ref_pps), mediana(p50) / mediana(ref_p50), perdidas);
  }
}
