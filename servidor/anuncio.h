// The process's announcer, ANUNCIO, and what the server asks of it: to
// announce the configuration in force, to follow the announced address, and
// the tray's texts under the configured name.
//
// Thread-safety: `cria_anuncio` runs once, on the first thread, before any
// other thread reads ANUNCIO; `anuncia`, `confere_anuncio` and `retira` run
// on the first thread only; the readers run anywhere.
#pragma once

#include "servidor/rede/anunciante.h"

namespace servidor {

// Creates ANUNCIO, switched off unless `querido` ("--sem-anuncio").
void cria_anuncio(bool querido);

// The process's announcer; until start-up creates it, one that is switched
// off. Never destroyed, since connection threads may read it while the
// process ends.
rede::Anunciante& ANUNCIO();

// (Re)announces the name and ports in force under this computer's host name.
void anuncia();

// Announces again when the announced address is no longer the one
// announced, unless the announcement is off.
void confere_anuncio();

// The tray's name and state line, with the name in force when the server is
// not announced.
rede::TextoDaBandeja texto_da_bandeja();

}  // namespace servidor
