// Failures of the operating system as C++ errors that keep the system's own
// words: messages print "<error>" as the system phrases it.
//
// Thread-safe.
#pragma once

#include <string>
#include <system_error>

namespace plataforma {

// The error code of the last failed system call on this thread (errno, or
// WSAGetLastError on Windows).
std::error_code ultimo_erro();

// The error code for a code that a system call returned instead of leaving
// it behind (GetAdaptersAddresses, posix_spawn).
std::error_code erro_do_sistema(int codigo);

// Throws std::system_error for the last failed call; `chamada` names it.
[[noreturn]] void falha(const char* chamada);

// The system's text for an error, without the name of the call.
std::string texto_do_erro(const std::error_code& codigo);

// A peer that reset, aborted or stopped reading its connection: the client
// went away, which is no fault of this server.
bool conexao_perdida(const std::error_code& codigo);

}  // namespace plataforma
