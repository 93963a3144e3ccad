// servidor.json as start-up loads it, and the companion app's rules file
// where there is no servidor.json: any bytes either load, or fail with a
// sentence for the user. A record that loads is checked by `valida` and
// comes back unchanged from its saved text. The first byte picks the file:
// even, servidor.json; odd, the rules file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "servidor/config/arquivo_de_config.h"
#include "servidor/config/configuracao.h"

namespace {

namespace fs = std::filesystem;

const fs::path& pasta() {
  static const fs::path p = [] {
    fs::path p = fs::temp_directory_path() / ("config_fuzz." + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return p;
}

void escreve(const fs::path& caminho, std::string_view texto) {
  std::ofstream(caminho, std::ios::binary | std::ios::trunc)
      .write(texto.data(), static_cast<std::streamsize>(texto.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  const fs::path config = pasta() / "servidor.json";
  const fs::path regras = pasta() / "regras_de_captura.json";
  const std::string_view texto(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);
  fs::remove(config);
  fs::remove(regras);
  escreve(dados[0] % 2 == 0 ? config : regras, texto);

  servidor::Configuracao c;
  try {
    c = servidor::carrega_config(config, regras);
  } catch (const servidor::ErroDeConfig&) {
    return 0;
  }
  servidor::valida(servidor::para_json(c), servidor::PADRAO());
  escreve(config, servidor::texto_da_config(c));
  if (!(servidor::carrega_config(config, regras) == c)) std::abort();
  return 0;
}
