#include "plataforma/caminho.h"

namespace plataforma {

// char8_t text is UTF-8 to std::filesystem on every system.
std::filesystem::path caminho(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string texto_do_caminho(const std::filesystem::path& p) {
  const std::u8string t = p.u8string();
  return std::string(t.begin(), t.end());
}

}  // namespace plataforma
