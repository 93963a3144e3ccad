// The embedded mDNS/DNS-SD responder (RFC 6762, RFC 6763) over IPv4: it
// probes for a service's instance name, renames it on conflict, announces
// its records on every IPv4 interface, answers queries for them and says
// goodbye when they are withdrawn. No daemon is needed: the program answers
// for itself on port 5353 beside any other responder of the computer.
//
// All network work runs on the responder's own thread, which sleeps in the
// system while nothing arrives and nothing is due. The public operations may
// be called from any thread; each waits for the responder thread to carry it
// out.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "servidor/rede/interfaces.h"
#include "servidor/rede/zona.h"

namespace rede {

inline constexpr const char* GRUPO_MDNS = "224.0.0.251";
inline constexpr std::uint16_t PORTA_MDNS = 5353;

// Where the responder reads the adapter map (`interfaces()` for the server).
using FonteDeInterfaces = std::function<std::shared_ptr<const MapaDePlacas>()>;

class Respondedor {
 public:
  // Opens the socket on port 5353 and starts the thread. The interfaces are
  // read again at every registration. Throws std::system_error.
  explicit Respondedor(FonteDeInterfaces interfaces);
  ~Respondedor();  // closes without goodbyes
  Respondedor(const Respondedor&) = delete;
  Respondedor& operator=(const Respondedor&) = delete;

  // Probes, renames while another host holds the name, announces, and gives
  // the service under its final instance name: about 1 to 2 s without
  // conflicts. Throws when the name is not valid (also through a rename),
  // when no interface takes multicast, or when the responder is closed.
  Servico registra(const Servico& servico);

  // Goodbye (TTL 0) for the service's records, which are then no longer
  // answered. Throws when no interface took the goodbye.
  void retira(const Servico& servico);
  void retira_todos();

  // Stops the thread and closes the socket; later calls fail. Throws only
  // if the thread cannot be joined.
  void fecha();

 private:
  class Laco;
  std::unique_ptr<Laco> _laco;
};

}  // namespace rede
