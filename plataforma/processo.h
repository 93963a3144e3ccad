// Running a system command to read what it prints, bounded in time: the
// adapter classification asks the system's own tools (networksetup, netsh,
// powershell) and must not hang when one of them does.
//
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace plataforma {

// Runs `argumentos` (the program, found on PATH, then its arguments) with no
// input and no console window, and gives its standard output. Nothing when it
// could not be started or ran longer than `limite` seconds; it is then killed.
// Its standard error and exit status are not looked at.
std::optional<std::string> saida_de(const std::vector<std::string>& argumentos, double limite);

}  // namespace plataforma
