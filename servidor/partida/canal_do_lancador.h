// The launcher channel: one-line messages on a descriptor that the launcher
// which started the server reads ("porta <n>" once the services are open,
// "erro <texto>" for a warning it shows on the screen).
//
// Thread-safe. Start-up sets AVISO_FD before any other thread runs.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace servidor {

// The channel's descriptor; negative when there is none.
extern std::atomic<int> AVISO_FD;

// `linha` as it goes on the channel: each line feed a blank, one line feed
// at the end.
std::string linha_do_lancador(std::string_view linha);

// Writes the line in one write, if there is a channel. A launcher that has
// gone away changes nothing: errors are ignored.
void avisa_lancador(std::string_view linha);

}  // namespace servidor
