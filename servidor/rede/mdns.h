// The embedded mDNS/DNS-SD responder (RFC 6762, RFC 6763) over IPv4: the
// socket loop around the responder's state machine (maquina_mdns.h). No
// daemon is needed: the program answers for itself on port 5353 beside any
// other responder of the computer.
//
// All network work runs on the responder's own thread, which sleeps in the
// system while nothing arrives and nothing is due, and reads the interfaces
// every 5 s, joining the mDNS group on those that came and leaving those
// that went. The public operations may be called from any thread; each waits
// for the responder thread to carry it out and gets its outcome as a value.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "servidor/rede/interfaces.h"
#include "servidor/rede/maquina_mdns.h"

namespace rede {

// Where the responder reads the adapter map (`interfaces()` for the server).
using FonteDeInterfaces = std::function<std::shared_ptr<const MapaDePlacas>()>;
// What became of a registration after `registra` gave its outcome (names
// defended and changed, or lost); called on the responder thread.
using DepoisDoRegistro = std::function<void(const Aviso&)>;

class Respondedor {
 public:
  // Opens the socket on port 5353 and starts the thread. Throws
  // std::system_error.
  explicit Respondedor(FonteDeInterfaces interfaces, DepoisDoRegistro depois = {});
  ~Respondedor();  // closes without goodbyes
  Respondedor(const Respondedor&) = delete;
  Respondedor& operator=(const Respondedor&) = delete;

  // Probes, renames while another host holds a name, announces: about 1 to
  // 2 s without conflicts. REGISTRADO carries the service under its final
  // names and the id that withdraws it; any other outcome says why not.
  Aviso registra(const Servico& servico);

  // Goodbye (TTL 0) for the records of one registration, or of all; they
  // are then no longer answered. The error text when the goodbye went out
  // by no interface, else empty.
  std::string retira(int id);
  std::string retira_todos();

  // Stops the thread and closes the socket; later calls give FECHADO. Throws
  // only if the thread cannot be joined.
  void fecha();

 private:
  class Laco;
  std::unique_ptr<Laco> _laco;
};

}  // namespace rede
