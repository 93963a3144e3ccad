// The request reader and the chunked decoder over arbitrary bytes, handed
// out in pieces whose sizes the input also chooses, with bodies framed as
// the handler frames them. A head that passes has one reading only: its
// Content-Length, where it has one, is digits alone with blanks around.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
    const servidor::Pedido& p = l.pedido;
    if (const auto texto = p.cabecalhos.primeiro("Content-Length")) {
      const std::string_view t = *texto;
      const std::size_t comeco = t.find_first_not_of(" \t");
      const std::size_t fim = t.find_last_not_of(" \t");
      if ((comeco == std::string_view::npos) != !p.comprimento) std::abort();
      if (p.comprimento && t.substr(comeco, fim + 1 - comeco).find_first_not_of("0123456789") !=
                               std::string_view::npos)
        std::abort();
    }
    if (p.cabecalhos.lista("Transfer-Encoding")) {
      if (!servidor::descarta_blocos(leitor)) break;
    } else {
      leitor.descarta(p.comprimento.value_or(0));
    }
  }
  return 0;
}
