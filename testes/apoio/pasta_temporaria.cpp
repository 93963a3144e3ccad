#include "apoio/pasta_temporaria.h"

#include <cstdio>
#include <random>
#include <system_error>

namespace teste {

// A fresh random name: creating a folder that exists fails, and the next
// name is tried, so the folder is this test's alone.
PastaTemporaria::PastaTemporaria() {
  std::random_device fonte;
  for (;;) {
    char nome[40];
    std::snprintf(nome, sizeof nome, "kestrom-teste-%08x%08x", fonte(), fonte());
    _caminho = std::filesystem::temp_directory_path() / nome;
    if (std::filesystem::create_directory(_caminho)) return;
  }
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code e;
  std::filesystem::remove_all(_caminho, e);
}

}  // namespace teste
