#include "apoio/pasta_temporaria.h"

#include <cstdint>
#include <cstdio>
#include <system_error>

#include "plataforma/cripto.h"

namespace teste {

// A fresh random name, made by this process alone: creating an existing
// folder fails, and the next name is tried.
PastaTemporaria::PastaTemporaria() {
  for (;;) {
    std::uint8_t b[6];
    plataforma::bytes_aleatorios(b);
    char nome[32];
    std::snprintf(nome, sizeof nome, "kestrom-teste-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                  b[3], b[4], b[5]);
    _caminho = std::filesystem::temp_directory_path() / nome;
    if (std::filesystem::create_directory(_caminho)) return;
  }
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code e;
  std::filesystem::remove_all(_caminho, e);
}

}  // namespace teste
