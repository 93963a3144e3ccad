// UTF-16 text in fixed buffers, the launcher's only string type: the units are
// the system's wide characters on Windows and char16_t elsewhere, so that the
// same code runs in the native tests.
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

namespace lancador {

#ifdef _WIN32
using Unidade = wchar_t;
#define TEXTO(t) L"" t
#else
using Unidade = char16_t;
#define TEXTO(t) u"" t
#endif

using Texto = std::basic_string<Unidade>;

// Every path buffer holds this many units, the terminator included.
inline constexpr std::size_t UNIDADES_DO_CAMINHO = 32768;

std::size_t comprimento(const Unidade* t);

// Writes the parts one after the other into `destino` (room for `capacidade`
// units, the terminator included). When they do not fit, `destino` is left
// empty and the result is false: a cut path never names a file.
bool junta(Unidade* destino, std::size_t capacidade, std::initializer_list<const Unidade*> partes);

}  // namespace lancador
