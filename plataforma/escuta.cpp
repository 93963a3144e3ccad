#include "plataforma/escuta.h"

#include <vector>

#include "plataforma/erro.h"

namespace plataforma {

Escuta::Escuta(const std::string& ip, std::uint16_t porta, int fila) : _soquete(Soquete::tcp()) {
  _soquete.reutiliza_endereco();
  _soquete.liga(ip, porta);
  _soquete.escuta(fila);
  _porta = _soquete.local().porta;
  _reserva_descritores();
}

void Escuta::_reserva_descritores() noexcept {
  for (Soquete& r : _reserva) {
    if (r.aberto()) continue;
    try {
      r = Soquete::udp();
    } catch (const std::system_error&) {
      return;  // taken again at the next accept
    }
  }
}

std::optional<Soquete> Escuta::aceita(double segundos, Transporte* par) {
  const Soquete* espera[] = {&_soquete, &_despertador.soquete()};
  const std::vector<std::size_t> prontos = prontos_para_ler(espera, segundos);
  if (prontos.empty()) return std::nullopt;
  if (prontos.front() != 0) {
    _despertador.esvazia();
    return std::nullopt;
  }
  _reserva_descritores();
  try {
    return _soquete.aceita(0, par);
  } catch (const std::system_error& e) {
    if (!sem_descritores(e.code()) || !_reserva[0].aberto()) throw;
    for (Soquete& r : _reserva) r.fecha();
    try {
      _soquete.aceita(0, par);  // and closed at once
    } catch (const std::system_error&) {
    }
    throw;
  }
}

void Escuta::interrompe() {
  try {
    _despertador.acorda();
  } catch (const std::system_error&) {
    // The waiting loop then sees its stop at the end of its wait.
  }
}

}  // namespace plataforma
