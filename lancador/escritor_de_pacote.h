// Writes the payload archive after a launcher image: stored entries only,
// every offset counted from the image's first byte, names in UTF-8 with '/'
// separators, one disk, no comments. The names are taken as given.
//
// Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lancador {

struct ArquivoDoPacote {
  std::string nome;
  std::string dados;
  std::uint16_t hora = 0;     // DOS time and date of the modification
  std::uint16_t data = 0x21;  // 1980-01-01
};

// Appends the archive to `programa`, which holds the image. Throws
// std::length_error when a name, the entry count or the file would pass the
// format's limits.
void anexa_pacote(std::string& programa, const std::vector<ArquivoDoPacote>& arquivos);

}  // namespace lancador
