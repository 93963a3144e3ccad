// The payload tool: writes a launcher image followed by the payload archive
// of the given files, named under ".windows/".
//
//   anexa_pacote IMAGEM SAIDA RAIZ CAMINHO...
//
// Each CAMINHO is relative to RAIZ; a folder brings every file below it, in
// name order. SAIDA is written beside itself and renamed over at the end, so
// that a failed run leaves no half program behind.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "lancador/escritor_de_pacote.h"

namespace fs = std::filesystem;

namespace {

std::string le(const fs::path& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  if (!f) throw std::runtime_error("não li " + caminho.string());
  return {std::istreambuf_iterator<char>(f), {}};
}

// The modification time as DOS date and time, in UTC.
void data_dos(const fs::path& caminho, lancador::ArquivoDoPacote& a) {
  const auto t = std::chrono::file_clock::to_sys(fs::last_write_time(caminho));
  const std::time_t segundos = std::chrono::system_clock::to_time_t(t);
  std::tm m{};
  gmtime_r(&segundos, &m);
  const int ano = std::clamp(m.tm_year + 1900, 1980, 2107);
  a.hora = std::uint16_t(m.tm_hour << 11 | m.tm_min << 5 | m.tm_sec / 2);
  a.data = std::uint16_t((ano - 1980) << 9 | (m.tm_mon + 1) << 5 | m.tm_mday);
}

std::vector<fs::path> relativos(const fs::path& raiz, const std::vector<std::string>& caminhos) {
  std::vector<fs::path> todos;
  for (const auto& c : caminhos) {
    const fs::path p = raiz / c;
    if (fs::is_directory(p)) {
      std::vector<fs::path> dentro;
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) dentro.push_back(e.path().lexically_relative(raiz));
      std::sort(dentro.begin(), dentro.end());
      todos.insert(todos.end(), dentro.begin(), dentro.end());
    } else if (fs::is_regular_file(p)) {
      todos.push_back(fs::path(c).lexically_normal());
    } else {
      throw std::runtime_error("não achei " + p.string());
    }
  }
  return todos;
}

void anexa(const fs::path& imagem, const fs::path& saida, const fs::path& raiz,
           const std::vector<std::string>& caminhos) {
  std::vector<lancador::ArquivoDoPacote> arquivos;
  for (const auto& r : relativos(raiz, caminhos)) {
    lancador::ArquivoDoPacote a{".windows/" + r.generic_string(), le(raiz / r)};
    data_dos(raiz / r, a);
    arquivos.push_back(std::move(a));
  }
  std::string programa = le(imagem);
  lancador::anexa_pacote(programa, arquivos);

  const fs::path temporario = saida.string() + ".novo";
  {
    std::ofstream f(temporario, std::ios::binary | std::ios::trunc);
    f.write(programa.data(), std::streamsize(programa.size()));
    if (!f.flush()) throw std::runtime_error("não gravei " + temporario.string());
  }
  fs::permissions(temporario,
                  fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  fs::rename(temporario, saida);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "uso: %s IMAGEM SAIDA RAIZ CAMINHO...\n", argv[0]);
    return 2;
  }
  try {
    anexa(argv[1], argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "anexa_pacote: %s\n", e.what());
    return 1;
  }
  return 0;
}
