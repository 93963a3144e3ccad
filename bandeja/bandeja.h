// The icon near the clock, with its small menu, and the desktop
// notification. The module knows nothing of the server: it is given the
// functions it calls back.
//
// Thread-safety: `inicia` and the icon's `fecha` run on the server's first
// thread; the icon calls `texto`, `abre` and `desliga` from a thread of its
// own ("bandeja"), which never keeps the process alive. `notifica` may be
// called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace bandeja {

// The icon's name and state line.
struct Textos {
  std::string nome;
  std::string estado;
};

class Icone {
 public:
  virtual ~Icone() = default;
  // Removes the icon and ends its thread; a second call does nothing.
  virtual void fecha() = 0;
};

// Shows the icon. `texto` is asked for the texts whenever the icon shows
// them; `abre` opens the panel; `desliga` asks the server to shut down.
// Throws std::runtime_error, whose what() is the reason, when the icon
// cannot be shown.
std::unique_ptr<Icone> inicia(std::function<Textos()> texto, std::function<void()> abre,
                              std::function<void()> desliga);

// Shows `texto` as a desktop notification; throws std::runtime_error, whose
// what() is the reason, when it cannot.
void notifica(const std::string& texto);

}  // namespace bandeja
