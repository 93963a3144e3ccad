// Who this server is: its version, the computer it runs on, the default server
// name and the host name it announces. Fixed once per process.
//
// Thread-safe: the functions are pure, and COMPUTADOR is computed once on its
// first call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace servidor {

inline constexpr std::string_view VERSAO = "1.3.0";

// The longest server name, in characters, that a configuration change accepts.
inline constexpr std::size_t NOME_MAX = 40;

// The longest DNS label (RFC 1035, 2.3.4): the name and the host name each
// become one.
inline constexpr std::size_t ROTULO_MAX = 63;

// The system's host name cut before its first ".", letter case as reported.
// Throws std::system_error if the system gives no name.
const std::string& COMPUTADOR();

// "Kestrom-Server <computador>", cut to 40 characters and one DNS label and
// without white space at its end, so that it always passes the name check of
// a configuration change.
std::string nome_padrao(std::string_view computador);

// "kestrom-<computador>" cut to one DNS label, never inside a character and
// without "-" at its end, followed by ".local.".
std::string nome_do_host(std::string_view computador);

}  // namespace servidor
