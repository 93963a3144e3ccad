// What the sockets of every system share: ownership, and the throwing forms
// of the datagram calls over the hot path's error values.
#include "plataforma/soquete.h"

#include <utility>

#include "plataforma/ipv4.h"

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
