// A private session bus for one test: a dbus-daemon of its own on a path
// socket (which reaches into network namespaces), and the Python peers of
// the tests that talk on it. The peers run under /usr/bin/python3, where
// Debian's python3-dbus and python3-dbusmock are.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apoio/pasta_temporaria.h"
#include "apoio/processo.h"

namespace teste {

class BarramentoDeTeste {
 public:
  // `ativacao`: the daemon may start the services that the system's
  // packages declare (a desktop's settings daemon), as a desktop's does.
  explicit BarramentoDeTeste(bool ativacao = false);
  const std::string& endereco() const { return _endereco; }
  const std::filesystem::path& pasta() const { return _pasta.caminho(); }

  // A peer of testes/bandeja/ (or a module, as {"-m", name}) on this bus,
  // which it also finds as its session bus.
  std::unique_ptr<Processo> par(std::vector<std::string> argumentos) const;
  // Method calls through testes/bandeja/chama.py, once `destino` has an
  // owner; its answers in order (see there). One thread at a time.
  std::vector<nlohmann::ordered_json> chama(
      const std::string& destino, const std::vector<nlohmann::ordered_json>& chamadas) const;

 private:
  PastaTemporaria _pasta;
  std::string _endereco;
  std::unique_ptr<Processo> _daemon;
  mutable int _chamadas = 0;
};

// The JSON lines that a peer has printed so far.
std::vector<nlohmann::ordered_json> linhas(const Processo& par);
// Waits (10 s at most) for a line of `par` that holds every member of
// `parte`; gives it, or null.
nlohmann::ordered_json espera_linha(const Processo& par, const nlohmann::ordered_json& parte);

}  // namespace teste
