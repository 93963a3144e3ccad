// A port of a test namespace held as another program holds it, for the
// tests of what the server does when its port is taken.
//
// One owner per socket; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "plataforma/soquete.h"

namespace teste {

enum class Protocolo { tcp, udp };

// In namespace `ns`: TCP bound to every address and listening, UDP bound to
// 127.0.0.1. Held until the socket goes.
plataforma::Soquete toma_porta(const std::string& ns, Protocolo protocolo, std::uint16_t porta);

}  // namespace teste
