// The server's command line: the input is the argument list, its arguments
// separated by NUL bytes. Whatever it holds is options, a request for help
// or a usage error with its text, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "servidor/partida/linha_de_comando.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  std::vector<std::string> argumentos;
  std::string_view resto(reinterpret_cast<const char*>(dados), tamanho);
  while (!resto.empty()) {
    const std::size_t nul = resto.find('\0');
    argumentos.emplace_back(resto.substr(0, nul));
    resto = nul == std::string_view::npos ? std::string_view{} : resto.substr(nul + 1);
  }
  const servidor::LinhaDeComando l = servidor::le_linha_de_comando(argumentos);
  if (const auto* erro = std::get_if<servidor::ErroDeUso>(&l))
    servidor::texto_do_erro_de_uso("kestrom-server", *erro);
  return 0;
}
