// What the sockets of every system share: ownership, binding, listening and
// connecting, the receive buffer, and the throwing forms of the datagram
// calls over the hot path's error values.
#include "plataforma/soquete.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "plataforma/erro.h"
#include "plataforma/ipv4.h"
#include "plataforma/opcao_de_soquete.h"

namespace plataforma {

const int FILA_MAXIMA = SOMAXCONN;

Soquete::~Soquete() { fecha(); }

Soquete::Soquete(Soquete&& outro) noexcept : _fd(std::exchange(outro._fd, FECHADO)) {}

Soquete& Soquete::operator=(Soquete&& outro) noexcept {
  if (this != &outro) {
    fecha();
    _fd = std::exchange(outro._fd, FECHADO);
  }
  return *this;
}

void Soquete::liga(const std::string& ip, std::uint16_t porta) {
  const sockaddr_in a = ipv4::endereco(ip, porta);
  if (::bind(_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) falha("bind");
}

void Soquete::escuta(int fila) {
  if (::listen(_fd, fila) != 0) falha("listen");
}

void Soquete::conecta(const std::string& ip, std::uint16_t porta) {
  const sockaddr_in a = ipv4::endereco(ip, porta);
  if (::connect(_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) falha("connect");
}

void Soquete::tempo_limite(double segundos) {
  tempo_limite_de_recepcao(segundos);
  tempo_limite_de_envio(segundos);
}

std::size_t Soquete::buffer_de_recepcao(std::size_t bytes) {
#ifdef _WIN32
  using Tamanho = int;
#else
  using Tamanho = socklen_t;
#endif
  const int pedido = static_cast<int>(std::min<std::size_t>(bytes, INT_MAX));
  opcao(*this, SOL_SOCKET, SO_RCVBUF, pedido, "setsockopt");
  int em_vigor = 0;
  Tamanho n = sizeof em_vigor;
  if (::getsockopt(_fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&em_vigor), &n) != 0)
    falha("getsockopt");
  return static_cast<std::size_t>(em_vigor);
}

std::optional<std::size_t> Soquete::recebe_de(std::span<std::byte> destino, Transporte& origem) {
  Remetente r;
  const Recebido recebido = recebe_datagrama(destino, r);
  if (recebido.erro == std::errc::operation_would_block ||
      recebido.erro == std::errc::resource_unavailable_try_again)
    return std::nullopt;
  if (recebido.erro) throw std::system_error(recebido.erro, "recvfrom");
  origem = ipv4::transporte(ipv4::endereco(r));
  return recebido.tamanho;
}

void Soquete::envia_para(std::span<const std::byte> dados, const Transporte& destino) {
  const sockaddr_in a = ipv4::endereco(destino.ip, destino.porta);
  const Remetente r{ntohl(a.sin_addr.s_addr), destino.porta};
  if (const std::error_code e = envia_datagrama(dados, r)) throw std::system_error(e, "sendto");
}

}  // namespace plataforma
