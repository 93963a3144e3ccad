#include <windows.h>

#include <utility>

#include "plataforma/erro.h"
#include "plataforma/interrupcao.h"
#include "plataforma/perene.h"

namespace plataforma {
namespace {

// Set once before the handler is installed and never destroyed: the system
// calls the handler on a thread of its own, up to the process's end.
std::function<void()>* ACAO = nullptr;

// The system runs this on a new thread. Ctrl+C and Ctrl+Break return at
// once; closing the console (or logging off) ends the process as soon as
// this returns, so it gives the shutdown its time first.
BOOL WINAPI ao_evento(DWORD evento) {
  try {
    (*ACAO)();
  } catch (...) {
    // A failed stop must not end the process from this thread.
  }
  if (evento == CTRL_CLOSE_EVENT || evento == CTRL_LOGOFF_EVENT || evento == CTRL_SHUTDOWN_EVENT)
    ::Sleep(4500);  // the system allows about five seconds
  return TRUE;
}

}  // namespace

void ao_interromper(std::function<void()> acao) {
  ACAO = &perene<std::function<void()>>(std::move(acao));
  if (!::SetConsoleCtrlHandler(ao_evento, TRUE)) falha("SetConsoleCtrlHandler");
}

}  // namespace plataforma
