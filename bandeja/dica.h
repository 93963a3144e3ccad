// The tip of the Windows notification-area icon: the title and the state of
// the moment, cut to what the shell's tip field holds.
//
// Thread-safe (pure).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bandeja {

// UTF-16 units of the tip; the shell's field holds one more, the terminator.
inline constexpr std::size_t DICA_MAXIMA = 127;

// "Kestrom-Server · " and `estado`, cut to DICA_MAXIMA units without
// splitting a character in two.
std::u16string dica(std::string_view estado);

}  // namespace bandeja
