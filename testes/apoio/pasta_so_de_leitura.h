// A folder that refuses every write, root's included, as a read-only stick
// does: the test's own thread gets a private mount namespace in which the
// folder is a read-only bind mount of itself. Nothing changes outside that
// thread (and the processes it starts); the mount dies with the thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace teste {

// Runs `faz` on a thread of its own that sees `pasta` read-only, and rethrows
// what `faz` throws. Throws std::system_error if the system refuses the mount
// namespace (it needs root).
void com_pasta_so_de_leitura(const std::filesystem::path& pasta, const std::function<void()>& faz);

// The same for a stick that fills up: `pasta` is an empty tmpfs of `bytes`
// in that thread's own mount namespace.
void com_pasta_pequena(const std::filesystem::path& pasta, std::size_t bytes,
                       const std::function<void()>& faz);

}  // namespace teste
