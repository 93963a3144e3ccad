// The real executable, started by a test in a network namespace of its own,
// so that its ports (the defaults included) collide with nothing and what it
// binds or sends stays there; with a data folder of its own, announcing
// itself only when asked, never opening a browser, on the session bus it is
// given (by default none, so that no test ever reaches a desktop's), and
// stopped at the end.
// Tests that use it begin with PRECISA_DE_NAMESPACES().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apoio/cliente_http.h"
#include "apoio/pasta_temporaria.h"
#include "apoio/processo.h"
#include "apoio/rede_de_teste.h"

namespace teste {

// The address of a session bus that is not there, in `pasta`.
std::string sem_barramento(const std::filesystem::path& pasta);

class ServidorDeTeste {
 public:
  struct Abertura {
    std::string json = "{}";              // servidor.json to start with; "" for none
    std::vector<std::string> argumentos;  // after the helper's own options
    std::vector<std::string> enderecos;   // the host's eth0 addresses, "a.b.c.d/len"
    std::string executavel = KESTROM_EXECUTAVEL;
    bool anuncia = false;               // without "--sem-anuncio"
    bool rota = false;                  // a default route out of eth0 from the start
    std::string barramento;             // the session bus's address; "" for none
    std::vector<std::string> ambiente;  // more NAME=value settings
  };

  // Waits until the HTTP port answers.
  explicit ServidorDeTeste(Abertura abertura);
  explicit ServidorDeTeste(const std::string& json = "{}",
                           std::vector<std::string> argumentos = {});

  std::uint16_t porta() const { return _porta; }  // portaHttp of the json, else 8787
  const std::filesystem::path& pasta() const { return _pasta.caminho(); }
  Processo& processo() { return *_processo; }
  RedeDeTeste& rede() { return _rede; }
  const std::string& ns() const { return _ns; }
  const std::string& barramento() const { return _barramento; }

  // The executable with the helper's options, then `extra`: for a second
  // process in the same namespace.
  std::vector<std::string> comando(std::vector<std::string> extra = {}) const;
  // A connection from inside the namespace to `ip` and the HTTP port.
  ClienteHttp cliente(const std::string& ip = "127.0.0.1") const;

 private:
  PastaTemporaria _pasta;
  std::string _executavel;
  bool _anuncia;
  std::string _barramento;
  std::vector<std::string> _ambiente;
  RedeDeTeste _rede;
  std::string _ns;
  std::uint16_t _porta = 8787;
  std::unique_ptr<Processo> _processo;
};

}  // namespace teste
