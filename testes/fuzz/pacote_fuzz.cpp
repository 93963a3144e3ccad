// Any bytes as the program file: the archive's reader never reads outside
// what it loaded, and hands over no name that leaves the package folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "lancador/pacote.h"

namespace {

bool sai_do_pacote(const lancador::Unidade* nome) {
  const std::u16string n = std::u16string(u"\\") + nome + u"\\";
  return nome[0] == '\\' || n.find(u':') != std::u16string::npos ||
         n.find(u"\\..\\") != std::u16string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  // The reader works on a file: one in memory where there is /dev/shm.
  static const std::string caminho =
      std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/pacote_fuzz_" +
      std::to_string(::getpid());
  static const std::u16string caminho16(caminho.begin(), caminho.end());
  {
    std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(dados), std::streamsize(tamanho));
  }
  {
    lancador::Pacote pacote;
    if (pacote.abre(caminho16.c_str()) == lancador::Falha::nenhuma)
      pacote.percorre([&pacote](const lancador::EntradaDoPacote& e) {
        if (sai_do_pacote(e.nome)) std::abort();
        std::uint64_t inicio = 0;
        return pacote.inicio_dos_dados(e, inicio);
      });
  }
  std::remove(caminho.c_str());
  return 0;
}
