// setsockopt over a value of its own type and size, for the socket files of
// each system. Not for use outside plataforma/.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "plataforma/erro.h"
#include "plataforma/soquete.h"

namespace plataforma {

// Throws std::system_error naming `chamada`. Every system takes the value's
// bytes; Winsock merely declares them as char.
template <typename T>
void opcao(const Soquete& s, int nivel, int nome, const T& valor, const char* chamada) {
  if (::setsockopt(s.descritor(), nivel, nome, reinterpret_cast<const char*>(&valor),
                   sizeof valor) != 0)
    falha(chamada);
}

}  // namespace plataforma
