// The computer's IPv4 addresses and their adapters: which addresses a phone
// can reach, and whether each adapter is wired, Wi-Fi or virtual. Every
// answer is read from the system on demand and cached briefly: the adapter
// map for 5 seconds, the classification until the set of adapter names
// changes.
//
// Thread-safe. No lock is held while the system is read: two threads that
// find a cache stale may both read, and the last to finish stores its
// reading. Each cache is replaced whole, so a reader sees the previous value
// or the new one, never a mixture; what callers are given is never changed.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "servidor/rede/classificacao.h"
#include "servidor/rede/ipv4.h"

namespace rede {

// From each IPv4 address of the computer (as text) to the name of the adapter
// that holds it, if known: on Windows the interface GUID in braces, elsewhere
// the interface name (eth0, en0). Ordered as text.
using MapaDePlacas = std::map<std::string, std::optional<std::string>>;

// The computer's outgoing address: the local address of a UDP socket
// connected towards the private network, which makes the system choose a
// route without sending anything. Throws std::system_error with the
// system's text when there is no route (no network).
std::string ip_na_rede();

// The system's adapter list, read now: every IPv4 address of every adapter;
// an address that two adapters report belongs to the later one. Throws
// std::system_error when the list cannot be read.
MapaDePlacas le_adaptadores();

// The inventory with its two caches. The process shares one,
// `Inventario::do_sistema()`, behind the free functions below; a separate one
// starts from a fresh reading (a thread moved to another network namespace,
// a test with its own sources).
class Inventario {
 public:
  // Where the inventory reads the system. The defaults are the system's own.
  struct Fontes {
    std::function<MapaDePlacas()> adaptadores;
    std::function<Placas()> placas;
    // The sysfs net class tree where the system classifies each adapter
    // there (Linux); otherwise the sets of `placas` decide.
    std::optional<std::filesystem::path> sys;
    std::function<double()> relogio;  // monotonic, in seconds
  };
  static Fontes fontes_do_sistema();

  Inventario();
  explicit Inventario(Fontes fontes);
  Inventario(const Inventario&) = delete;
  Inventario& operator=(const Inventario&) = delete;

  // The process-wide inventory; never destroyed, since detached connection
  // threads may consult it while the process ends.
  static Inventario& do_sistema();

  // The adapter map, read again when it is more than 5 seconds old. A failed
  // reading keeps the previous map (empty before the first). Keep the pointer
  // while reading the map: in `for (auto& e : *interfaces())` it dies first.
  std::shared_ptr<const MapaDePlacas> interfaces();
  // The private addresses less loopback and link-local (no phone reaches a
  // 169.254 address), sorted as text.
  std::vector<std::string> enderecos_privados();
  // "127.0.0.1", then `enderecos_privados`.
  std::vector<std::string> enderecos_do_eco();
  // The physical and Wi-Fi sets, read again only when the set of adapter
  // names in the map has changed (the PowerShell query takes a second).
  std::shared_ptr<const Placas> placas_do_sistema();
  // True when the address's adapter is not physical, false when it is;
  // nothing when the adapter is not known (loopback, not an address).
  std::optional<bool> virtual_de(std::string_view ip);
  // 1 wired, 0 Wi-Fi, nothing when unknown or virtual.
  std::optional<int> cabo_de(std::string_view ip);

 private:
  // The adapter name of a local address; nothing for loopback, for text
  // that is not an address, and for an unnamed adapter.
  std::optional<std::string> _nome_da_placa(std::string_view ip);
  bool _fisica(const std::string& placa);
  bool _wifi(const std::string& placa);

  const Fontes _fontes;

  std::mutex _trava_do_mapa;  // guards _quando and _mapa, swapped together
  std::optional<double> _quando;
  std::shared_ptr<const MapaDePlacas> _mapa;

  struct Classificacao {
    std::set<std::string> nomes;  // the adapter names the sets were read for
    std::shared_ptr<const Placas> placas;
  };
  std::mutex _trava_das_placas;  // guards _classificacao
  std::shared_ptr<const Classificacao> _classificacao;
};

// The process-wide inventory's answers.
std::shared_ptr<const MapaDePlacas> interfaces();
std::vector<std::string> enderecos_privados();
std::vector<std::string> enderecos_do_eco();
std::shared_ptr<const Placas> placas_do_sistema();
std::optional<bool> virtual_de(std::string_view ip);
std::optional<int> cabo_de(std::string_view ip);

}  // namespace rede
