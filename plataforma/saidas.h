// Where the process's output goes: standard output and standard error sent
// into a log file, and single lines written on a descriptor that another
// program reads (the launcher channel).
//
// `redireciona_saidas` runs once, on the start-up thread, before other
// threads write; `escreve_linha` is thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

namespace plataforma {

// Creates or truncates `arquivo` and makes it the standard output and the
// standard error of the process, both line-buffered. Throws
// std::system_error; the old outputs then stay.
void redireciona_saidas(const std::filesystem::path& arquivo);

// Writes `texto` on the descriptor `fd` in one write. A reader that has gone
// away is an error like any other, never a signal that ends the process.
// False on any error.
bool escreve_linha(int fd, std::string_view texto) noexcept;

}  // namespace plataforma
