// The TCP source: zero bytes without pause until the device closes or resets
// its connection at the end of its burst. Nothing is read from the device
// and nothing of this traffic is counted in the statistics.
//
// Thread-safe: every connection has its own Fonte; they share only one
// read-only block of zeros.
#pragma once

#include <cstddef>

#include "plataforma/soquete.h"

namespace canais {

class Fonte {
 public:
  static constexpr std::size_t BLOCO = 65536;  // bytes per send

  explicit Fonte(plataforma::Soquete& conexao) : _conexao(conexao) {}
  // Returns, silently, when a send fails.
  void atende();

  // The handler form, for plataforma::ServidorTcp.
  static void trata(plataforma::Soquete& conexao, const plataforma::Transporte&) {
    Fonte(conexao).atende();
  }

 private:
  plataforma::Soquete& _conexao;
};

}  // namespace canais
