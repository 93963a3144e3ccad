// The server program's entry where it is an executable of its own (Linux,
// macOS): the program folder is "programa" beside the executable.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "plataforma/sistema.h"
#include "servidor/programa.h"

int main(int argc, char** argv) {
  const std::vector<std::string> argumentos(argv + std::min(argc, 1), argv + argc);
  const std::string programa =
      argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "kestrom-server";
  plataforma::termina(servidor::executa(argumentos, programa));
}
