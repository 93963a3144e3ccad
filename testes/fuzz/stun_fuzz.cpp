// Any datagram through the codec: parsing, the credential check and the
// address reader must stay inside the bytes given.
#include <cstddef>
#include <cstdint>

#include "servidor/canais/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  using namespace canais;
  static const Credencial credencial{"kestrom", "kestrom", "0123456789abcdef",
                                     chave_de("kestrom", "kestrom", "senha")};
  const Vista d(dados, tamanho);
  const Datagrama r = analisa(d);
  if (const Mensagem* m = std::get_if<Mensagem>(&r)) {
    _autenticado(d, *m, credencial);
    for (const auto& [tipo, atributo] : m->atributos) _le_endereco(atributo.valor);
  }
  return 0;
}
