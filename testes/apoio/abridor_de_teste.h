// A stand-in for the system's opener (xdg-open) that notes each address it
// is given and fails, so that no browser ever opens; `path()` is the PATH
// setting, for `env`, that puts it first.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "apoio/pasta_temporaria.h"

namespace teste {

class Abridor {
 public:
  Abridor();
  std::string path() const;
  // The stand-in itself, for openers that take a program's path.
  std::filesystem::path programa() const { return _pasta.caminho() / "xdg-open"; }
  std::filesystem::path pedidos() const { return _pasta.caminho() / "pedidos"; }
  // The addresses asked so far, once `n` lines have come (10 s at most).
  std::string ate(std::size_t n) const;

 private:
  PastaTemporaria _pasta;
};

}  // namespace teste
