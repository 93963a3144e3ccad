// The measurement traffic the server has carried since the process started:
// totals, a per-second series of bytes, and the clients seen most recently.
//
// Thread-safe: `soma` and `retrato` each hold the one mutex for their whole
// work on the fields, and take no other lock while holding it. `soma` does
// constant work, so the lock is cheap to take once per measurement request.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "plataforma/relogio.h"

namespace servidor {

class Estatistica {
 public:
  // Wall-clock time, Unix seconds with fraction.
  using Relogio = std::function<double()>;

  explicit Estatistica(Relogio relogio = plataforma::agora);
  Estatistica(const Estatistica&) = delete;
  Estatistica& operator=(const Estatistica&) = delete;

  // One measurement request from the client `ip` (dotted IPv4), with `desce`
  // bytes sent to it and `sobe` bytes received from it.
  void soma(const std::string& ip, std::uint64_t desce = 0, std::uint64_t sobe = 0);

  // Whether a client other than `ip` finished a measurement request in the
  // last `segundos`: its traffic shared the link with the run of `ip`.
  bool outro_mediu(const std::string& ip, double segundos) const;

  // Any request at all from `ip`, a page or an API call: whether a device
  // reached the server is known apart from measuring.
  void chegou(const std::string& ip);
  // The seconds since the process started, and the clients that reached it
  // (by either call), at most MAX_CHEGADAS of them.
  double no_ar() const;
  std::vector<std::string> chegadas() const;
  static constexpr std::size_t MAX_CHEGADAS = 32;

  // "noAr", "pedidos", "desceu", "subiu", "serie" (60 pairs [down, up], oldest
  // first, ending with the running second) and "clientes" (at most 8, newest
  // first). Times are rounded to whole seconds, halves to even.
  nlohmann::ordered_json retrato() const;
  // The same six members as JSON text, without the braces around them: the
  // state writes them into its own text at every request.
  std::string retrato_em_texto() const;

 private:
  struct Segundo {
    std::int64_t segundo;
    std::uint64_t desce = 0;
    std::uint64_t sobe = 0;
  };
  struct Cliente {
    std::string ip;
    std::uint64_t pedidos = 0;
    std::uint64_t desceu = 0;
    std::uint64_t subiu = 0;
    double visto = 0;
  };

  const Relogio _relogio;
  const double _inicio;
  mutable std::mutex _trava;
  std::uint64_t _pedidos = 0;
  std::uint64_t _desceu = 0;
  std::uint64_t _subiu = 0;
  std::deque<Segundo> _janela;     // only seconds that saw traffic, at most JANELA_MAX
  std::vector<Cliente> _clientes;  // in the order first counted, never removed
  std::unordered_map<std::string, std::size_t> _posicao;  // ip -> index in _clientes
  std::vector<std::string> _chegadas;                     // in the order first seen
};

// The process-wide statistics; reopening the services keeps them.
// Never destroyed: detached connection threads may still count while the
// process ends.
extern Estatistica& EST;

}  // namespace servidor
