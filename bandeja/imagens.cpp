#include "bandeja/imagens.h"

#include <fstream>
#include <iterator>

#include "plataforma/sistema.h"

namespace bandeja {

namespace fs = std::filesystem;

fs::path pasta_do_programa() { return plataforma::executavel().parent_path() / "programa"; }

std::vector<Imagem> imagens_do_icone(const fs::path& aqui) {
  std::vector<Imagem> imagens;
  for (const int lado : {32, 64}) {
    const std::string nome = "bandeja-linux-" + std::to_string(lado) + ".argb";
    for (const fs::path& pasta : {aqui / "icones", aqui / "servidor" / "icones"}) {
      std::ifstream arquivo(pasta / nome, std::ios::binary);
      if (!arquivo) continue;
      std::string bytes{std::istreambuf_iterator<char>(arquivo), std::istreambuf_iterator<char>()};
      if (bytes.size() == static_cast<std::size_t>(4 * lado * lado))
        imagens.push_back({lado, lado, std::move(bytes)});
      break;
    }
  }
  return imagens;
}

}  // namespace bandeja
