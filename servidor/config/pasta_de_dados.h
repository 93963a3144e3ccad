// Where the server keeps its settings and log: one data folder per computer,
// on the stick or where the command line says, never in the user's profile.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <filesystem>

namespace servidor {

namespace fs = std::filesystem;

// The folder of the server's own files: the one the entry settled, else
// "programa" beside the executable.
fs::path pasta_do_programa();
// For an entry whose program folder is not beside the executable (the
// Windows runtime library: the folder of the server path). Readers on other
// threads see the folder before or after, never a part.
void define_pasta_do_programa(const fs::path& pasta);

// `dados` when given; otherwise ".dados/<COMPUTADOR>" in `pacote` when given,
// else in `programa`. A leading "~" is the user's home folder; a relative path
// is taken from the current directory.
fs::path pasta_de_dados(const fs::path& dados, const fs::path& pacote,
                        const fs::path& programa = pasta_do_programa());

// Whether the folder exists or could be created and takes a new file. Tries a
// real write: permission queries lie on read-only sticks and exFAT.
bool gravavel(const fs::path& pasta);

// Marks the folder hidden where the system keeps such a mark; best effort.
void oculta(const fs::path& pasta);

// Whether the data folder accepts writes: true until start-up has probed it.
extern std::atomic<bool> GRAVAVEL;

}  // namespace servidor
