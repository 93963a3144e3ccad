// The icon's pixmaps for desktops that take them as data: the files
// bandeja-linux-32.argb and bandeja-linux-64.argb that the build draws, each
// the raw 32-bit ARGB pixels, in network byte order, row by row from the top.
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bandeja {

struct Imagem {
  int largura;
  int altura;
  std::string bytes;  // 4 * largura * altura, as the file holds them
};

// The folder of the program's own files, where the build puts the images
// (in icones/).
std::filesystem::path pasta_do_programa();

// The 32 and then the 64 pixel image, each looked up first in `aqui`/icones,
// then in `aqui`/servidor/icones. A size without a file is left out, and so
// is one whose first file found is not exactly one image of its size: a
// desktop would read past its end.
std::vector<Imagem> imagens_do_icone(const std::filesystem::path& aqui);

}  // namespace bandeja
