// The request reader and the chunked decoder over arbitrary bytes, handed
// out in pieces whose sizes the input also chooses.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "servidor/http/blocos.h"
#include "servidor/http/pedido.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho == 0) return 0;
  const std::size_t pedaco = 1 + dados[0] % 64;
  std::size_t pos = 1;
  servidor::Leitor leitor([&](std::span<std::byte> destino) {
    const std::size_t n = std::min({destino.size(), tamanho - pos, pedaco});
    std::memcpy(destino.data(), dados + pos, n);
    pos += n;
    return n;
  });
  for (int i = 0; i < 8; ++i) {
    const servidor::Leitura l = servidor::le_pedido(leitor);
    if (l.tipo != servidor::Leitura::Tipo::pedido) break;
    if (l.pedido.cabecalhos.primeiro("Transfer-Encoding") && !servidor::descarta_blocos(leitor))
      break;
  }
  return 0;
}
