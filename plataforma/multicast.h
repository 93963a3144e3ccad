// IPv4 multicast on UDP sockets: what a responder on a shared well-known port
// (mDNS on 5353) needs beyond soquete.h. Interfaces are named by one of their
// local IPv4 addresses, which every system accepts for these options.
//
// Like a Soquete, one socket is used by one thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plataforma/soquete.h"

namespace plataforma {

// Before `liga`: other programs on this computer may listen on the same port
// (SO_REUSEADDR, and SO_REUSEPORT where the system has it).
void compartilha_porta(Soquete& s);

// Multicast sent from `s` leaves with hop limit `ttl` and also reaches the
// listeners on this computer; received datagrams tell their interface.
void prepara_multicast(Soquete& s, int ttl);

// Joining twice (also through two addresses of one interface) is no error.
void entra_no_grupo(Soquete& s, const std::string& grupo, const std::string& interface);
void sai_do_grupo(Soquete& s, const std::string& grupo, const std::string& interface) noexcept;

// Later multicast sends from `s` leave by this interface.
void multicast_pela_interface(Soquete& s, const std::string& interface);

struct Chegada {
  std::size_t tamanho = 0;
  bool cortada = false;  // longer than the buffer: the rest was lost
  Transporte origem;
  std::string interface;  // a local address of the interface it came in by
  bool ao_grupo = false;  // sent to a multicast group, not to one of our addresses
};

// The next datagram waiting, with where it came in; nothing when none waits.
std::optional<Chegada> recebe_com_interface(Soquete& s, std::span<std::byte> destino);

// One IPv4 address of this computer with the prefix length of its network.
struct RedeLocal {
  std::string endereco;
  int prefixo = 32;
  bool operator==(const RedeLocal&) const = default;
};

// Every IPv4 network of the computer's interfaces, loopback included, read
// now. Throws std::system_error when the system's list cannot be read.
std::vector<RedeLocal> redes_locais();

}  // namespace plataforma
