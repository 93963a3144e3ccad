// A buffered reader over a byte stream: request lines, header lines, chunk
// lines and bodies are all read through it, each with a hard limit, so that
// what a client claims never decides how much is kept in memory.
//
// Not thread-safe: one connection, one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace servidor {

// Where the bytes come from: fills the span and returns how many it gave,
// 0 at the end of the stream. Errors are thrown.
using Entrada = std::function<std::size_t(std::span<std::byte>)>;
// Optionally, how the source drops up to n bytes without handing them over
// (a socket can spare the copy); 0 at the end of the stream.
using Descarte = std::function<std::size_t(std::size_t)>;

class Leitor {
 public:
  explicit Leitor(Entrada entrada, Descarte descarte = {});

  enum class Linha { completa, longa, fim };

  // Reads up to and including the next line feed. A line that ends the
  // stream without one is still a line; `fim` means nothing was left.
  // `longa` means the line holds more than `limite` bytes, line feed
  // included; then `linha` holds the first limite + 1 bytes.
  Linha le_linha(std::size_t limite, std::string& linha);

  // Reads and drops up to `n` bytes; returns how many there were before the
  // stream ended.
  std::uint64_t descarta(std::uint64_t n);

  // Reads exactly `n` bytes into `destino`; false if the stream ended first.
  bool le_exatos(std::size_t n, std::string& destino);

 private:
  bool _enche();  // false at the end of the stream

  Entrada _entrada;
  Descarte _descarte;
  std::vector<std::byte> _buffer;
  std::size_t _inicio = 0;
  std::size_t _fim = 0;
};

}  // namespace servidor
