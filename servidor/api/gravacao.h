// The sentences that tell a person why something the server keeps on the
// stick (the history, the notes) did not reach it: a full stick and a stick
// that takes no writes call for different remedies, so they are never said
// alike.
//
// Thread-safe (pure).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace servidor {

// Writes `arquivo` whole through "<arquivo>.novo" and one atomic replace, so
// that a reader sees the old file or the new one; 0600 where the folder
// keeps permissions. Throws std::system_error.
void grava_inteiro(const std::filesystem::path& arquivo, std::string_view texto);

// Why the start-up's probe may have refused `pasta`, read without writing:
// no space left on it, or else no known cause (an empty code).
std::error_code sem_gravar(const std::filesystem::path& pasta);

// Why a write failed, for `o_que` ("as medidas", "as notas"), which hold only
// until the server shuts down. An empty `erro`: nothing was tried, because
// the data folder refused the start-up's probe.
std::string falha_de_gravacao(const std::error_code& erro, std::string_view o_que);

// Why a clearing could not empty the file: the list is empty now, and the
// runs come back at the next start.
std::string falha_ao_apagar(const std::error_code& erro);

}  // namespace servidor
