// A Leitor over bytes in memory, handed out in pieces of a chosen size so
// that every cut of the input is exercised.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "servidor/http/leitor.h"

namespace teste {

inline servidor::Leitor leitor_de(std::string dados, std::size_t pedaco = 1 << 20) {
  auto fonte = std::make_shared<std::pair<std::string, std::size_t>>(std::move(dados), 0);
  return servidor::Leitor([fonte, pedaco](std::span<std::byte> destino) {
    auto& [texto, pos] = *fonte;
    const std::size_t n = std::min({destino.size(), texto.size() - pos, pedaco});
    std::memcpy(destino.data(), texto.data() + pos, n);
    pos += n;
    return n;
  });
}

}  // namespace teste
