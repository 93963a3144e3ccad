// The request target as the download reads it: the routed path, the query,
// the percent-decoded "bytes" value and its number; and the Content-Length
// value as the upload and the configuration change read it. The input is
// the target, a line feed, then the length's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "servidor/http/alvo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
  const std::size_t lf = texto.find('\n');
  const std::string_view alvo = texto.substr(0, lf);
  const std::string_view comprimento =
      lf == std::string_view::npos ? std::string_view{} : texto.substr(lf + 1);

  const servidor::Alvo a = servidor::separa_alvo(alvo);
  // What is routed never holds the query, nor the fragment.
  if (a.caminho.find('?') != std::string::npos || a.caminho.find('#') != std::string::npos)
    std::abort();
  if (const auto bytes = servidor::parametro(a.consulta, "bytes")) {
    if (bytes->empty()) std::abort();  // the first value that is not empty, or none
    servidor::inteiro_decimal(*bytes);
  }
  servidor::inteiro_decimal(comprimento);
  return 0;
}
