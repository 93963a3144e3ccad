// The Host and Origin vetting over request heads as the reader takes them
// from arbitrary bytes: the Host check against this computer's names and
// two addresses, the listed origins, and the shutdown's same-origin rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "servidor/http/pedido.h"
#include "servidor/medida.h"
#include "servidor/triagem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  static const std::vector<std::string> permitidos = servidor::hosts_permitidos(
      {{"127.0.0.1", "lo"}, {"192.168.1.10", "eth0"}, {"10.0.0.5", std::nullopt}}, 8787);
  std::size_t pos = 0;
  servidor::Leitor leitor([&](std::span<std::byte> destino) {
    const std::size_t n = std::min(destino.size(), tamanho - pos);
    std::memcpy(destino.data(), dados + pos, n);
    pos += n;
    return n;
  });
  for (int i = 0; i < 4; ++i) {
    const servidor::Leitura l = servidor::le_pedido(leitor);
    if (l.tipo != servidor::Leitura::Tipo::pedido) break;
    const servidor::Cabecalhos& c = l.pedido.cabecalhos;
    const servidor::Host h = servidor::confere_host(c, permitidos);
    if (h == servidor::Host::aceito) {
      const std::string_view host = *c.primeiro("Host");
      if (c.quantos("Host") != 1 ||
          std::find(permitidos.begin(), permitidos.end(), host) == permitidos.end())
        std::abort();
      servidor::mesma_origem(c.primeiro("Origin"), host);
    }
    if (const auto o = servidor::origem_listada(c, servidor::ORIGENS);
        o && *o != *c.primeiro("Origin"))
      std::abort();
  }
  return 0;
}
