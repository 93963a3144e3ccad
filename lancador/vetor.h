// The argument vector handed to the server runtime's entry: the own path,
// "-B", the server path, "--pacote", the package folder, then the process's
// own arguments after the first, then a null pointer.
//
// Pure; thread-safe.
#pragma once

#include "lancador/texto.h"

namespace lancador {

// Pointers `vetor` needs for `proprios` own arguments (zero-filled by the caller).
inline constexpr int ponteiros_do_vetor(int proprios) { return proprios + 8; }

// Fills `vetor` and returns the count to pass with it: the own count + 4,
// and 5 when the system gave one argument or none.
int monta_vetor(Unidade** vetor, Unidade* proprio, Unidade* servidor, Unidade* pacote, int proprios,
                Unidade* const* argumentos);

}  // namespace lancador
