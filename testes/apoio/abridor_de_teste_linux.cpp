#include "apoio/abridor_de_teste.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace teste {
namespace {

std::string le(const std::filesystem::path& arquivo) {
  std::ifstream f(arquivo);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

Abridor::Abridor() {
  std::ofstream(_pasta.caminho() / "xdg-open")
      << "#!/bin/sh\necho \"$1\" >> " << pedidos().string() << "\nexit 4\n";
  std::filesystem::permissions(_pasta.caminho() / "xdg-open", std::filesystem::perms::owner_all);
}

std::string Abridor::path() const {
  return "PATH=" + _pasta.caminho().string() + ":/usr/sbin:/usr/bin:/sbin:/bin";
}

std::string Abridor::ate(std::size_t n) const {
  std::string texto = le(pedidos());
  for (int i = 0;
       i < 500 && static_cast<std::size_t>(std::count(texto.begin(), texto.end(), '\n')) < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    texto = le(pedidos());
  }
  return texto;
}

}  // namespace teste
