#include "plataforma/firewall.h"

namespace plataforma {

// Linux has many firewalls and none that a program may ask without rights.
LeituraDoFirewall le_firewall() noexcept { return {}; }

}  // namespace plataforma
