// Winsock's headers before the others of the system.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mswsock.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "plataforma/envio_em_partes.h"
#include "plataforma/erro.h"
#include "plataforma/ipv4.h"
#include "plataforma/opcao_de_soquete.h"
#include "plataforma/soquete.h"

namespace plataforma {
namespace {

using ipv4::endereco;
using ipv4::transporte;

// Winsock starts once, with the first socket, and is never cleaned up:
// detached connection threads may use sockets until the process ends.
void inicia_winsock() {
  static std::once_flag uma_vez;
  std::call_once(uma_vez, [] {
    WSADATA dados;
    if (const int r = ::WSAStartup(MAKEWORD(2, 2), &dados); r != 0)
      throw std::system_error(erro_do_sistema(r), "WSAStartup");
  });
}

DWORD ms_de_espera(double segundos) {
  return static_cast<DWORD>(std::max(1.0, std::ceil(segundos * 1000.0)));
}

INT milissegundos(double segundos) {
  return segundos < 0 ? -1 : static_cast<INT>(std::ceil(segundos * 1000.0));
}

// Sizes for the calls that take an int.
int parte(std::size_t n) {
  return static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
}

bool espera_leitura(SOCKET s, double segundos) {
  WSAPOLLFD p{s, POLLRDNORM, 0};
  const int r = ::WSAPoll(&p, 1, milissegundos(segundos));
  if (r < 0) falha("WSAPoll");
  return r > 0;
}

SOCKET novo(int tipo, int protocolo) {
  inicia_winsock();
  // Not inherited: a command started meanwhile must not keep a port open.
  const SOCKET s = ::WSASocketW(AF_INET, tipo, protocolo, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) falha("socket");
  return s;
}

}  // namespace

Soquete Soquete::tcp() { return Soquete(novo(SOCK_STREAM, IPPROTO_TCP)); }

// Datagram sockets never wait here: every receive on them is the kind that
// gives nothing when nothing is waiting (MSG_DONTWAIT elsewhere), and a send
// into a full buffer is an error value like a lost datagram.
Soquete Soquete::udp() {
  Soquete s(novo(SOCK_DGRAM, IPPROTO_UDP));
  u_long sim = 1;
  if (::ioctlsocket(s._fd, FIONBIO, &sim) != 0) falha("ioctlsocket");
  // A datagram sent to a closed port would otherwise make a later receive
  // fail with a reset; the result is ignored where the option is missing.
  BOOL nao = FALSE;
  DWORD n = 0;
  ::WSAIoctl(s._fd, SIO_UDP_CONNRESET, &nao, sizeof nao, nullptr, 0, &n, nullptr, nullptr);
  return s;
}

void Soquete::fecha() noexcept {
  const Descritor fd = std::exchange(_fd, FECHADO);
  if (fd != FECHADO) ::closesocket(fd);
}

// SO_REUSEADDR on Windows would let this socket share a port that another
// program is using; a listener binds over connections that are still
// closing without it, so nothing is set.
void Soquete::reutiliza_endereco() {}

void Soquete::permite_difusao() {
  opcao(*this, SOL_SOCKET, SO_BROADCAST, BOOL{TRUE}, "setsockopt");
}

std::optional<Soquete> Soquete::aceita(double segundos, Transporte* par) {
  if (!espera_leitura(_fd, segundos)) return std::nullopt;
  sockaddr_in a{};
  int n = sizeof a;
  const SOCKET s = ::accept(_fd, reinterpret_cast<sockaddr*>(&a), &n);
  if (s == INVALID_SOCKET) {
    // The connection may have gone between the wait and the accept.
    const int e = ::WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAECONNRESET || e == WSAEINTR) return std::nullopt;
    falha("accept");
  }
  Soquete aceito(s);
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (par) *par = transporte(a);
  return aceito;
}

void Soquete::tempo_limite_de_recepcao(double segundos) {
  opcao(*this, SOL_SOCKET, SO_RCVTIMEO, ms_de_espera(segundos), "setsockopt");
}

void Soquete::tempo_limite_de_envio(double segundos) {
  opcao(*this, SOL_SOCKET, SO_SNDTIMEO, ms_de_espera(segundos), "setsockopt");
}

void Soquete::sem_espera() {
  u_long sim = 1;
  if (::ioctlsocket(_fd, FIONBIO, &sim) != 0) falha("ioctlsocket");
}

void Soquete::sem_atraso() { opcao(*this, IPPROTO_TCP, TCP_NODELAY, BOOL{TRUE}, "setsockopt"); }

std::size_t Soquete::recebe(std::span<std::byte> destino) {
  const int n = ::recv(_fd, reinterpret_cast<char*>(destino.data()), parte(destino.size()), 0);
  if (n < 0) falha("recv");
  return static_cast<std::size_t>(n);
}

std::size_t Soquete::descarta(std::size_t n) {
  std::byte lixo[65536];
  return recebe(std::span(lixo).first(std::min(n, sizeof lixo)));
}

void Soquete::envia_tudo(std::span<const std::byte> dados) {
  while (!dados.empty()) {
    const int n = ::send(_fd, reinterpret_cast<const char*>(dados.data()), parte(dados.size()), 0);
    if (n < 0) falha("send");
    dados = dados.subspan(static_cast<std::size_t>(n));
  }
}

void Soquete::envia_tudo(std::span<const std::span<const std::byte>> partes) {
  for (EnvioEmPartes envio(partes); !envio.acabou();) {
    EnvioEmPartes::Pecas pecas;
    WSABUF v[EnvioEmPartes::MAX_PECAS];
    const std::size_t n = envio.proximas(pecas);
    for (std::size_t i = 0; i < n; ++i) {
      v[i].buf = const_cast<char*>(reinterpret_cast<const char*>(pecas[i].data()));
      v[i].len = static_cast<ULONG>(std::min<std::size_t>(pecas[i].size(), 1u << 30));
    }
    DWORD r = 0;
    if (::WSASend(_fd, v, static_cast<DWORD>(n), &r, 0, nullptr, nullptr) != 0) falha("WSASend");
    envio.foram(r);
  }
}

void Soquete::desliga_escrita() noexcept {
  if (_fd != FECHADO) ::shutdown(_fd, SD_SEND);
}

void Soquete::desliga() noexcept {
  if (_fd != FECHADO) ::shutdown(_fd, SD_BOTH);
}

Recebido Soquete::recebe_datagrama(std::span<std::byte> destino, Remetente& origem) noexcept {
  sockaddr_in a{};
  int n = sizeof a;
  const int r = ::recvfrom(_fd, reinterpret_cast<char*>(destino.data()), parte(destino.size()), 0,
                           reinterpret_cast<sockaddr*>(&a), &n);
  // A datagram longer than the buffer arrives cut, as elsewhere.
  if (r < 0 && ::WSAGetLastError() != WSAEMSGSIZE) return {0, ultimo_erro()};
  origem = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
  return {r < 0 ? destino.size() : static_cast<std::size_t>(r), {}};
}

std::error_code Soquete::envia_datagrama(std::span<const std::byte> dados,
                                         const Remetente& destino) noexcept {
  const sockaddr_in a = endereco(destino);
  const int r = ::sendto(_fd, reinterpret_cast<const char*>(dados.data()), parte(dados.size()), 0,
                         reinterpret_cast<const sockaddr*>(&a), sizeof a);
  if (r < 0) return ultimo_erro();
  return {};
}

Transporte Soquete::local() const {
  sockaddr_in a{};
  int n = sizeof a;
  if (::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) falha("getsockname");
  return transporte(a);
}

std::vector<std::size_t> prontos_para_ler(std::span<const Soquete* const> soquetes,
                                          double segundos) {
  // WSAPoll refuses an empty set; waiting on nothing is just waiting.
  if (soquetes.empty()) {
    if (segundos > 0) std::this_thread::sleep_for(std::chrono::duration<double>(segundos));
    return {};
  }
  std::vector<WSAPOLLFD> p;
  p.reserve(soquetes.size());
  for (const Soquete* s : soquetes) p.push_back({s->descritor(), POLLRDNORM, 0});
  if (::WSAPoll(p.data(), static_cast<ULONG>(p.size()), milissegundos(segundos)) < 0)
    falha("WSAPoll");
  std::vector<std::size_t> prontos;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (p[i].revents & (POLLRDNORM | POLLERR | POLLHUP)) prontos.push_back(i);
  return prontos;
}

}  // namespace plataforma
