// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the object dies.
#pragma once

#include <filesystem>

namespace teste {

class PastaTemporaria {
 public:
  PastaTemporaria();
  ~PastaTemporaria();
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;
  const std::filesystem::path& caminho() const { return _caminho; }

 private:
  std::filesystem::path _caminho;
};

}  // namespace teste
