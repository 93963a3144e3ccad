#include "plataforma/soquete.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "plataforma/envio_em_partes.h"
#include "plataforma/erro.h"
#include "plataforma/ipv4.h"
#include "plataforma/opcao_de_soquete.h"

namespace plataforma {
namespace {

using ipv4::endereco;
using ipv4::transporte;

#ifdef MSG_NOSIGNAL
constexpr int SEM_SINAL = MSG_NOSIGNAL;  // a vanished peer is an error value, not SIGPIPE
#else
constexpr int SEM_SINAL = 0;
#endif

int milissegundos(double segundos) {
  return segundos < 0 ? -1 : static_cast<int>(std::ceil(segundos * 1000.0));
}

timeval intervalo(double segundos) {
  const double s = std::max(segundos, 0.001);
  timeval t{};
  t.tv_sec = static_cast<time_t>(s);
  t.tv_usec = static_cast<suseconds_t>((s - static_cast<double>(t.tv_sec)) * 1e6);
  return t;
}

// Waits until `fd` is readable; false on time-out.
bool espera_leitura(int fd, double segundos) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, milissegundos(segundos));
    if (r >= 0) return r > 0;
    if (errno != EINTR) falha("poll");
  }
}

}  // namespace

Soquete Soquete::tcp() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) falha("socket");
  return Soquete(fd);
}

Soquete Soquete::udp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) falha("socket");
  return Soquete(fd);
}

void Soquete::fecha() noexcept {
  const int fd = std::exchange(_fd, FECHADO);
  if (fd != FECHADO) ::close(fd);
}

void Soquete::reutiliza_endereco() { opcao(*this, SOL_SOCKET, SO_REUSEADDR, 1, "setsockopt"); }

void Soquete::permite_difusao() { opcao(*this, SOL_SOCKET, SO_BROADCAST, 1, "setsockopt"); }

std::optional<Soquete> Soquete::aceita(double segundos, Transporte* par) {
  if (!espera_leitura(_fd, segundos)) return std::nullopt;
  sockaddr_in a{};
  socklen_t n = sizeof a;
  const int fd = ::accept4(_fd, reinterpret_cast<sockaddr*>(&a), &n, SOCK_CLOEXEC);
  if (fd < 0) {
    // The connection may have gone between poll and accept.
    if (errno == EAGAIN || errno == ECONNABORTED || errno == EINTR) return std::nullopt;
    falha("accept");
  }
  if (par) *par = transporte(a);
  return Soquete(fd);
}

void Soquete::tempo_limite_de_recepcao(double segundos) {
  opcao(*this, SOL_SOCKET, SO_RCVTIMEO, intervalo(segundos), "setsockopt");
}

void Soquete::tempo_limite_de_envio(double segundos) {
  opcao(*this, SOL_SOCKET, SO_SNDTIMEO, intervalo(segundos), "setsockopt");
}

void Soquete::sem_espera() {
  const int f = ::fcntl(_fd, F_GETFL);
  if (f < 0 || ::fcntl(_fd, F_SETFL, f | O_NONBLOCK) != 0) falha("fcntl");
}

void Soquete::sem_atraso() { opcao(*this, IPPROTO_TCP, TCP_NODELAY, 1, "setsockopt"); }

std::size_t Soquete::recebe(std::span<std::byte> destino) {
  for (;;) {
    const ssize_t n = ::recv(_fd, destino.data(), destino.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) falha("recv");
  }
}

std::size_t Soquete::descarta(std::size_t n) {
#ifdef __linux__
  for (;;) {
    const ssize_t r =
        ::recv(_fd, nullptr, n, MSG_TRUNC);  // TCP: the data are dropped in the kernel
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) falha("recv");
  }
#else
  std::byte lixo[65536];
  return recebe(std::span(lixo).first(std::min(n, sizeof lixo)));
#endif
}

void Soquete::envia_tudo(std::span<const std::byte> dados) {
  while (!dados.empty()) {
    const ssize_t n = ::send(_fd, dados.data(), dados.size(), SEM_SINAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      falha("send");
    }
    dados = dados.subspan(static_cast<std::size_t>(n));
  }
}

void Soquete::envia_tudo(std::span<const std::span<const std::byte>> partes) {
  for (EnvioEmPartes envio(partes); !envio.acabou();) {
    EnvioEmPartes::Pecas pecas;
    iovec v[EnvioEmPartes::MAX_PECAS];
    const std::size_t n = envio.proximas(pecas);
    for (std::size_t i = 0; i < n; ++i)
      v[i] = {const_cast<std::byte*>(pecas[i].data()), pecas[i].size()};
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = n;
    const ssize_t r = ::sendmsg(_fd, &m, SEM_SINAL);
    if (r >= 0)
      envio.foram(static_cast<std::size_t>(r));
    else if (errno != EINTR)
      falha("sendmsg");
  }
}

void Soquete::desliga_escrita() noexcept {
  if (_fd != FECHADO) ::shutdown(_fd, SHUT_WR);
}

void Soquete::desliga() noexcept {
  if (_fd != FECHADO) ::shutdown(_fd, SHUT_RDWR);
}

Recebido Soquete::recebe_datagrama(std::span<std::byte> destino, Remetente& origem) noexcept {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  for (;;) {
    const ssize_t r = ::recvfrom(_fd, destino.data(), destino.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&a), &n);
    if (r >= 0) {
      origem = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
      return {static_cast<std::size_t>(r), {}};
    }
    if (errno != EINTR) return {0, ultimo_erro()};
  }
}

std::error_code Soquete::envia_datagrama(std::span<const std::byte> dados,
                                         const Remetente& destino) noexcept {
  const sockaddr_in a = endereco(destino);
  for (;;) {
    const ssize_t r = ::sendto(_fd, dados.data(), dados.size(), SEM_SINAL,
                               reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (r >= 0) return {};
    if (errno != EINTR) return ultimo_erro();
  }
}

Transporte Soquete::local() const {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) falha("getsockname");
  return transporte(a);
}

std::vector<std::size_t> prontos_para_ler(std::span<const Soquete* const> soquetes,
                                          double segundos) {
  std::vector<pollfd> p;
  p.reserve(soquetes.size());
  for (const Soquete* s : soquetes) p.push_back({s->descritor(), POLLIN, 0});
  int r;
  do {
    r = ::poll(p.data(), p.size(), milissegundos(segundos));
  } while (r < 0 && errno == EINTR);
  if (r < 0) falha("poll");
  std::vector<std::size_t> prontos;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].revents & (POLLIN | POLLERR | POLLHUP)) prontos.push_back(i);
  return prontos;
}

}  // namespace plataforma
