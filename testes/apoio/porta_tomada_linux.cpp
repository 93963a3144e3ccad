#include "apoio/porta_tomada.h"

#include "apoio/rede_de_teste.h"

namespace teste {

plataforma::Soquete toma_porta(const std::string& ns, Protocolo protocolo, std::uint16_t porta) {
  plataforma::Soquete s;
  {
    DentroDe dentro(ns);
    s = protocolo == Protocolo::udp ? plataforma::Soquete::udp() : plataforma::Soquete::tcp();
  }
  if (protocolo == Protocolo::udp) {
    s.liga("127.0.0.1", porta);
  } else {
    s.liga("0.0.0.0", porta);
    s.escuta(1);
  }
  return s;
}

}  // namespace teste
