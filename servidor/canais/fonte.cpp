#include "servidor/canais/fonte.h"

#include <array>
#include <system_error>

namespace canais {
namespace {

const std::array<std::byte, Fonte::BLOCO> ZEROS{};

}  // namespace

void Fonte::atende() {
  try {
    for (;;) _conexao.envia_tudo(ZEROS);
  } catch (const std::system_error&) {
    // The device has gone: that is how every connection ends.
  }
}

}  // namespace canais
