#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <bit>
#include <cstring>
#include <memory>

#include "plataforma/erro.h"
#include "plataforma/ipv4.h"
#include "plataforma/multicast.h"
#include "plataforma/opcao_de_soquete.h"

namespace plataforma {

using ipv4::texto;

void compartilha_porta(Soquete& s) {
  const int um = 1;
  opcao(s, SOL_SOCKET, SO_REUSEADDR, um, "setsockopt SO_REUSEADDR");
#ifdef SO_REUSEPORT
  opcao(s, SOL_SOCKET, SO_REUSEPORT, um, "setsockopt SO_REUSEPORT");
#endif
}

void prepara_multicast(Soquete& s, int ttl) {
  const unsigned char salto = static_cast<unsigned char>(ttl), volta = 1;
  opcao(s, IPPROTO_IP, IP_MULTICAST_TTL, salto, "setsockopt IP_MULTICAST_TTL");
  opcao(s, IPPROTO_IP, IP_MULTICAST_LOOP, volta, "setsockopt IP_MULTICAST_LOOP");
  const int um = 1;
  opcao(s, IPPROTO_IP, IP_PKTINFO, um, "setsockopt IP_PKTINFO");
}

std::optional<Chegada> recebe_com_interface(Soquete& s, std::span<std::byte> destino) {
  sockaddr_in de{};
  iovec v{destino.data(), destino.size()};
  alignas(cmsghdr) unsigned char controle[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr m{};
  m.msg_name = &de;
  m.msg_namelen = sizeof de;
  m.msg_iov = &v;
  m.msg_iovlen = 1;
  m.msg_control = controle;
  m.msg_controllen = sizeof controle;
  ssize_t n;
  do {
    n = ::recvmsg(s.descritor(), &m, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    falha("recvmsg");
  }
  Chegada c;
  c.tamanho = static_cast<std::size_t>(n);
  c.cortada = (m.msg_flags & MSG_TRUNC) != 0;
  c.origem = {texto(de.sin_addr), ntohs(de.sin_port)};
  for (cmsghdr* h = CMSG_FIRSTHDR(&m); h; h = CMSG_NXTHDR(&m, h))
    if (h->cmsg_level == IPPROTO_IP && h->cmsg_type == IP_PKTINFO) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(h), sizeof info);
      c.interface = texto(info.ipi_spec_dst);
      c.ao_grupo = IN_MULTICAST(ntohl(info.ipi_addr.s_addr));
    }
  return c;
}

std::vector<RedeLocal> redes_locais() {
  ifaddrs* lista = nullptr;
  if (::getifaddrs(&lista) != 0) falha("getifaddrs");
  const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> dono(lista, ::freeifaddrs);
  std::vector<RedeLocal> redes;
  for (const ifaddrs* i = lista; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in a, m{};
    std::memcpy(&a, i->ifa_addr, sizeof a);
    if (i->ifa_netmask) std::memcpy(&m, i->ifa_netmask, sizeof m);
    redes.push_back({texto(a.sin_addr), std::popcount(ntohl(m.sin_addr.s_addr))});
  }
  return redes;
}

}  // namespace plataforma
