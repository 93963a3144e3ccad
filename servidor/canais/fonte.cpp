#include "servidor/canais/fonte.h"

#include <system_error>

#include "plataforma/zeros.h"

namespace canais {

void Fonte::atende() {
  try {
    _conexao.tempo_limite_de_envio(_sem_leitura);
    // The shared zero block by reference where the system allows it: a
    // copy per send would cost the sender as much as the reader's copy.
    for (;;) plataforma::envia_zeros(_conexao, 2 * BLOCO);
  } catch (const std::system_error&) {
    // The device has gone or stopped reading: that is how every connection ends.
  }
}

}  // namespace canais
