#include "apoio/pasta_temporaria.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace teste {

PastaTemporaria::PastaTemporaria() {
  std::string modelo = (std::filesystem::temp_directory_path() / "kestrom-teste-XXXXXX").string();
  if (!::mkdtemp(modelo.data())) throw std::system_error(errno, std::system_category(), "mkdtemp");
  _caminho = modelo;
}

PastaTemporaria::~PastaTemporaria() {
  std::error_code e;
  std::filesystem::remove_all(_caminho, e);
}

}  // namespace teste
