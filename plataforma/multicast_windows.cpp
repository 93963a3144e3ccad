// Winsock's headers before the others of the system.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <mswsock.h>
#include <windows.h>
#undef interface  // a macro of objbase.h, and a name here

#include <cstring>
#include <mutex>
#include <vector>

#include "plataforma/adaptadores_windows.h"
#include "plataforma/erro.h"
#include "plataforma/ipv4.h"
#include "plataforma/multicast.h"
#include "plataforma/opcao_de_soquete.h"

namespace plataforma {
namespace {

using ipv4::texto;

// WSARecvMsg is reached through its socket's provider, the same for every
// IPv4 datagram socket.
LPFN_WSARECVMSG recebe_mensagem(SOCKET s) {
  static LPFN_WSARECVMSG funcao = nullptr;
  static std::once_flag uma_vez;
  std::call_once(uma_vez, [s] {
    GUID id = WSAID_WSARECVMSG;
    DWORD n = 0;
    ::WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &funcao, sizeof funcao, &n,
               nullptr, nullptr);
  });
  if (!funcao)
    throw std::system_error(std::make_error_code(std::errc::not_supported), "WSARecvMsg");
  return funcao;
}

// Windows names the arriving interface by its index only: one of its IPv4
// addresses stands for it, as elsewhere.
std::string endereco_da_interface(ULONG indice) {
  ULONG tamanho = 0;
  std::vector<unsigned char> memoria;
  DWORD r = ERROR_INSUFFICIENT_BUFFER;
  for (int tentativa = 0; tentativa < 4 && r == ERROR_INSUFFICIENT_BUFFER; ++tentativa) {
    memoria.resize(tamanho ? tamanho : sizeof(MIB_IPADDRTABLE));
    tamanho = static_cast<ULONG>(memoria.size());
    r = ::GetIpAddrTable(reinterpret_cast<MIB_IPADDRTABLE*>(memoria.data()), &tamanho, FALSE);
  }
  if (r != NO_ERROR) return {};
  const auto* tabela = reinterpret_cast<const MIB_IPADDRTABLE*>(memoria.data());
  for (DWORD i = 0; i < tabela->dwNumEntries; ++i)
    if (tabela->table[i].dwIndex == indice) {
      in_addr a{};
      a.s_addr = tabela->table[i].dwAddr;
      return texto(a);
    }
  return {};
}

}  // namespace

void compartilha_porta(Soquete& s) {
  const BOOL sim = TRUE;
  opcao(s, SOL_SOCKET, SO_REUSEADDR, sim, "setsockopt SO_REUSEADDR");
}

void prepara_multicast(Soquete& s, int ttl) {
  const DWORD salto = static_cast<DWORD>(ttl), sim = 1;
  opcao(s, IPPROTO_IP, IP_MULTICAST_TTL, salto, "setsockopt IP_MULTICAST_TTL");
  opcao(s, IPPROTO_IP, IP_MULTICAST_LOOP, sim, "setsockopt IP_MULTICAST_LOOP");
  opcao(s, IPPROTO_IP, IP_PKTINFO, sim, "setsockopt IP_PKTINFO");
}

std::optional<Chegada> recebe_com_interface(Soquete& s, std::span<std::byte> destino) {
  sockaddr_in de{};
  WSABUF v{static_cast<ULONG>(destino.size()), reinterpret_cast<char*>(destino.data())};
  alignas(WSACMSGHDR) char controle[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
  WSAMSG m{};
  m.name = reinterpret_cast<sockaddr*>(&de);
  m.namelen = sizeof de;
  m.lpBuffers = &v;
  m.dwBufferCount = 1;
  m.Control = {sizeof controle, controle};
  DWORD n = 0;
  // The socket never waits (datagram sockets are non-blocking here).
  if (recebe_mensagem(s.descritor())(s.descritor(), &m, &n, nullptr, nullptr) != 0) {
    const int e = ::WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return std::nullopt;
    if (e != WSAEMSGSIZE) falha("WSARecvMsg");
    m.dwFlags |= MSG_TRUNC;
    n = v.len;
  }
  Chegada c;
  c.tamanho = n;
  c.cortada = (m.dwFlags & MSG_TRUNC) != 0;
  c.origem = {texto(de.sin_addr), ntohs(de.sin_port)};
  for (WSACMSGHDR* h = WSA_CMSG_FIRSTHDR(&m); h; h = WSA_CMSG_NXTHDR(&m, h))
    if (h->cmsg_level == IPPROTO_IP && h->cmsg_type == IP_PKTINFO) {
      IN_PKTINFO info;
      std::memcpy(&info, WSA_CMSG_DATA(h), sizeof info);
      c.interface = endereco_da_interface(info.ipi_ifindex);
      c.ao_grupo = (ntohl(info.ipi_addr.s_addr) & 0xF0000000u) == 0xE0000000u;  // 224.0.0.0/4
    }
  return c;
}

std::vector<RedeLocal> redes_locais() {
  const Adaptadores lista;
  std::vector<RedeLocal> redes;
  for (const IP_ADAPTER_ADDRESSES* a = lista.primeiro(); a; a = a->Next)
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (!u->Address.lpSockaddr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      sockaddr_in s;
      std::memcpy(&s, u->Address.lpSockaddr, sizeof s);
      redes.push_back({texto(s.sin_addr), u->OnLinkPrefixLength});
    }
  return redes;
}

}  // namespace plataforma
