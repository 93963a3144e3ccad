#include "servidor/canais/fonte.h"

#include <array>
#include <system_error>

namespace canais {
namespace {

const std::array<std::byte, Fonte::BLOCO> ZEROS{};

// Each call hands the block to the system twice: the system then takes as
// much per call as a fast local link consumes.
const std::span<const std::byte> DUAS_VEZES[] = {ZEROS, ZEROS};

}  // namespace

void Fonte::atende() {
  try {
    _conexao.tempo_limite_de_envio(_sem_leitura);
    for (;;) _conexao.envia_tudo(DUAS_VEZES);
  } catch (const std::system_error&) {
    // The device has gone or stopped reading: that is how every connection ends.
  }
}

}  // namespace canais
