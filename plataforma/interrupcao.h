// Ctrl+C (and the system's polite stop request) as an ordinary call on a
// thread of its own, so the action may take locks and wait.
//
// Call once, from the first thread, before any other thread starts: the
// signals are blocked for every thread created afterwards.
#pragma once

#include <functional>

namespace plataforma {

void ao_interromper(std::function<void()> acao);

}  // namespace plataforma
