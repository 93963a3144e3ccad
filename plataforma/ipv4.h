// IPv4 socket addresses and their dotted text, for the socket files of each
// system (soquete_*, multicast_*). Not for use outside plataforma/.
//
// Thread-safe.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstdint>
#include <string>

#include "plataforma/soquete.h"

namespace plataforma::ipv4 {

// Dotted text to an address; other text throws std::system_error
// (invalid_argument) naming it.
in_addr endereco(const std::string& ip);
std::string texto(const in_addr& a);

sockaddr_in endereco(const std::string& ip, std::uint16_t porta);
sockaddr_in endereco(const Remetente& r);
Transporte transporte(const sockaddr_in& a);

}  // namespace plataforma::ipv4
