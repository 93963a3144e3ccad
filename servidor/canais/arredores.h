// Where a datagram service reads the time and the addresses it serves: the
// echo and the relay read the addresses again every 5 seconds of this
// clock. The services take the system's; tests give their own, to move
// time by hand and to keep a service inside a network namespace.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace canais {

struct Arredores {
  std::function<double()> relogio;                      // monotonic seconds
  std::function<std::vector<std::string>()> enderecos;  // to serve
};

}  // namespace canais
