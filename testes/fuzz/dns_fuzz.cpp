// Any bytes through the DNS reader: it must never read out of bounds, and
// whatever it accepts must come back unchanged after writing and reading.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "servidor/rede/dns.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const auto bytes = std::as_bytes(std::span<const std::uint8_t>(dados, tamanho));
  const auto mensagem = rede::dns::le(bytes);
  if (!mensagem) return 0;
  const auto de_novo = rede::dns::le(rede::dns::escreve(*mensagem));
  if (!de_novo || !(*de_novo == *mensagem)) std::abort();
  for (const auto* secao : {&mensagem->respostas, &mensagem->autoridade, &mensagem->adicionais})
    for (const auto& r : *secao) rede::dns::dados_sem_compressao(r);
  return 0;
}
