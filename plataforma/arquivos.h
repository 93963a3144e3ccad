// The file operations whose behaviour differs by system: atomic replace,
// owner-only permissions, hiding, unique temporary files. Failures throw
// std::system_error with the system's text unless the result says otherwise.
//
// Thread-safe (the file system is the shared state).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace plataforma {

namespace fs = std::filesystem;

// The line break of text files that users open on this system.
extern const std::string_view FIM_DE_LINHA;

void cria_pastas(const fs::path& pasta);  // an existing folder is fine
std::string le_arquivo(const fs::path& caminho);
void escreve_arquivo(const fs::path& caminho, std::string_view conteudo);  // create or truncate
// Adds `conteudo` at the end of the file in one write, creating the file
// (owner-only) when missing, and returns once the data are on the disk. A
// process killed during the call may leave a part of `conteudo` at the end,
// never anything else.
void acrescenta_arquivo(const fs::path& caminho, std::string_view conteudo);
bool so_do_dono(const fs::path& caminho) noexcept;  // mode 0600; false where it did not hold
// Renames `de` over `para` in one step: a reader sees the old file or the new.
void substitui(const fs::path& de, const fs::path& para);
// Creates a new empty file with a fresh name in `pasta` and returns its path.
fs::path cria_temporario(const fs::path& pasta);
void oculta_pasta(const fs::path& pasta) noexcept;  // best effort

}  // namespace plataforma
