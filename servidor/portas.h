// The ports of a configuration record as the services take them: the
// conversion to a socket's port, and the probe of whether one could be
// opened now, for the configuration change.
//
// Thread-safe; the probes only bind and close sockets of their own.
#pragma once

#include <cstdint>

#include "servidor/config/configuracao.h"

namespace servidor {

// A port of a record as a socket takes it. A value that no port has (one
// edited by hand into servidor.json) throws std::system_error, like a port
// that cannot be bound, instead of becoming another port.
std::uint16_t porta_de(int valor);

// canais::porta_livre for a port of a record: one that no port has is
// never free.
bool pode_abrir(int porta, bool udp);

}  // namespace servidor
