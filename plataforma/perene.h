// Process-wide objects that are never destroyed. Threads that outlive main
// (detached connection threads, the tray's, a console handler's) may still
// use them while the process ends, so no destructor of theirs may run at
// exit: the memory goes with the process.
//
// Thread-safety: making one is as safe as the object's constructor; using it,
// as the object's own contract says.
#pragma once

#include <utility>

namespace plataforma {

template <class T, class... Argumentos>
T& perene(Argumentos&&... argumentos) {
  return *new T(std::forward<Argumentos>(argumentos)...);
}

}  // namespace plataforma
