// The real executable, started by a test with a data folder of its own and a
// free HTTP port, never announcing itself, and stopped at the end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apoio/pasta_temporaria.h"
#include "apoio/processo.h"

namespace teste {

class ServidorDeTeste {
 public:
  // `json`: the servidor.json to start with ("" for none); its "portaHttp"
  // is replaced by a free port. Waits until the port answers.
  explicit ServidorDeTeste(const std::string& json = "{}", std::vector<std::string> argumentos = {});
  std::uint16_t porta() const { return _porta; }
  const std::filesystem::path& pasta() const { return _pasta.caminho(); }
  Processo& processo() { return *_processo; }

 private:
  PastaTemporaria _pasta;
  std::uint16_t _porta;
  std::unique_ptr<Processo> _processo;
};

}  // namespace teste
