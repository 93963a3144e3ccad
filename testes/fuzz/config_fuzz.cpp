// servidor.json as start-up loads it, and the companion app's rules file
// where there is no servidor.json: any bytes either load, or fail with a
// sentence for the user. A record that loads is checked by `valida` and
// comes back unchanged from its saved text. The first byte picks the file:
// even, servidor.json; odd, the rules file. The files live in memory
// (memfd), so that a run leaves nothing behind.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "servidor/config/arquivo_de_config.h"
#include "servidor/config/configuracao.h"

namespace {

namespace fs = std::filesystem;

const fs::path AUSENTE = "/proc/self/fd/-1";  // no such file

// A file in memory, as a path the loader opens like any other.
struct NaMemoria {
  int fd = ::memfd_create("config_fuzz", 0);
  fs::path caminho = "/proc/self/fd/" + std::to_string(fd);

  void escreve(std::string_view texto) const {
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, texto.data(), texto.size(), 0) != static_cast<ssize_t>(texto.size()))
      std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  static const NaMemoria arquivo;
  if (tamanho == 0) return 0;
  const std::string_view texto(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);
  const bool e_config = dados[0] % 2 == 0;
  arquivo.escreve(texto);

  servidor::Configuracao c;
  try {
    c = e_config ? servidor::carrega_config(arquivo.caminho, AUSENTE)
                 : servidor::carrega_config(AUSENTE, arquivo.caminho);
  } catch (const servidor::ErroDeConfig&) {
    return 0;
  }
  servidor::valida(servidor::para_json(c), servidor::PADRAO());
  arquivo.escreve(servidor::texto_da_config(c));
  if (!(servidor::carrega_config(arquivo.caminho, AUSENTE) == c)) std::abort();
  return 0;
}
