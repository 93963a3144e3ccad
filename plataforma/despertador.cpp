#include "plataforma/despertador.h"

#include <array>
#include <system_error>

namespace plataforma {

Despertador::Despertador() : _soquete(Soquete::udp()) {
  _soquete.liga("127.0.0.1", 0);
  _onde = _soquete.local();
}

void Despertador::acorda() {
  const std::byte um[1] = {std::byte{1}};
  _soquete.envia_para(um, _onde);
}

void Despertador::esvazia() noexcept {
  std::array<std::byte, 16> b;
  Transporte de;
  try {
    while (_soquete.recebe_de(b, de)) {
    }
  } catch (const std::system_error&) {
    // Nothing left worth reading.
  }
}

}  // namespace plataforma
