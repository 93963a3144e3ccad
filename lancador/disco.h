// The few file operations the launcher needs, on paths of UTF-16 units with
// '\' separators. disco_windows.cpp is the launcher's; disco_posix.cpp maps
// the same paths onto a POSIX file system ('\' becomes '/', the text UTF-8),
// so that the native tests run the launcher's logic on a real disk.
//
// One owner per object; not thread-safe (the launcher has one thread).
#pragma once

#include <cstdint>

#include "lancador/texto.h"

namespace lancador {

// An existing file opened for reading, shared with readers and with deletion.
class ArquivoDeLeitura {
 public:
  explicit ArquivoDeLeitura(const Unidade* caminho);
  ~ArquivoDeLeitura();
  ArquivoDeLeitura(const ArquivoDeLeitura&) = delete;
  ArquivoDeLeitura& operator=(const ArquivoDeLeitura&) = delete;

  bool aberto() const { return _h != FECHADO; }
  bool tamanho(std::uint64_t& tamanho) const;
  bool posiciona(std::uint64_t deslocamento);
  // One read from the current position; `lidos` is 0 at the end of the file.
  bool le(std::uint8_t* destino, std::uint32_t quantos, std::uint32_t& lidos);

 private:
  static constexpr std::intptr_t FECHADO = -1;
  std::intptr_t _h = FECHADO;
};

// A file created for writing, emptied if it exists, not shared.
class ArquivoDeEscrita {
 public:
  explicit ArquivoDeEscrita(const Unidade* caminho);
  ~ArquivoDeEscrita();
  ArquivoDeEscrita(const ArquivoDeEscrita&) = delete;
  ArquivoDeEscrita& operator=(const ArquivoDeEscrita&) = delete;

  bool aberto() const { return _h != FECHADO; }
  bool escreve_tudo(const std::uint8_t* origem, std::uint32_t quantos);  // false on a short write

 private:
  static constexpr std::intptr_t FECHADO = -1;
  std::intptr_t _h = FECHADO;
};

void cria_pasta(const Unidade* caminho);    // the result does not matter to the launcher
void oculta_pasta(const Unidade* caminho);  // adds the hidden attribute where missing; best effort

// The system's UTF-8 converter in its lenient mode (invalid sequences become
// replacement characters), the terminator included; false when the result
// does not fit `capacidade` units.
bool utf8_para_utf16(const char* utf8, Unidade* destino, int capacidade);

}  // namespace lancador
