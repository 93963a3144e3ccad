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

// A send or receive that waited out its time limit: the peer made no
// progress, and the connection is given up without a word.
inline bool tempo_esgotado(const std::error_code& codigo) {
  return codigo == std::errc::timed_out || codigo == std::errc::resource_unavailable_try_again ||
         codigo == std::errc::operation_would_block;
}

// The process or the system is out of descriptors for a moment.
inline bool sem_descritores(const std::error_code& codigo) {
  return codigo == std::errc::too_many_files_open ||
         codigo == std::errc::too_many_files_open_in_system;
}

}  // namespace plataforma
