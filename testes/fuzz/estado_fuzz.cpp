// The single-instance probe reading what answered on the port: the bytes of
// an answer arrive in pieces whose sizes the input's first byte sets, and
// the verdict is taken after each piece, as the probe does, and at the close.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "servidor/partida/partida.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  const std::size_t pedaco = 1 + dados[0] % 128;
  const std::string_view resposta(reinterpret_cast<const char*>(dados) + 1, tamanho - 1);
  std::string recebido;
  servidor::Veredito v = servidor::Veredito::falta;
  for (std::size_t pos = 0; pos < resposta.size() && v == servidor::Veredito::falta;
       pos += pedaco) {
    recebido.append(resposta.substr(pos, pedaco));
    v = servidor::veredito_do_estado(recebido, false);
  }
  if (v == servidor::Veredito::falta &&
      servidor::veredito_do_estado(recebido, true) == servidor::Veredito::falta)
    std::abort();  // at the close the answer is whole, or it is none of ours
  return 0;
}
