// Unpacking the payload archive beside the program: every entry whose file on
// disk differs from the directory (size or CRC-32) is written again in place,
// an intact one is only read; then the unpack folder is hidden and the
// runtime path file written. Nothing is deleted or rolled back: the next
// start repairs whatever a failure left.
//
// One owner; not thread-safe.
#pragma once

#include <cstdint>

#include "lancador/falha.h"
#include "lancador/pacote.h"

namespace lancador {

// The work buffer: every read of an existing file and every block copied.
inline constexpr std::uint32_t BLOCO = 1048576;

// The runtime's module search path, relative to its library's folder.
inline constexpr char ARQUIVO_DE_CAMINHOS[] =
    "python313.zip\r\nDLLs\r\nprograma\r\nprograma\\libs\r\n";
inline constexpr std::uint32_t BYTES_DE_CAMINHOS = sizeof ARQUIVO_DE_CAMINHOS - 1;  // 46

// True when a file exists at `caminho` with exactly this size and CRC-32; it
// is read through `trabalho` (BLOCO bytes).
bool arquivo_confere(const Unidade* caminho, std::uint32_t tamanho, std::uint32_t crc,
                     std::uint8_t* trabalho);

// The buffers of the start-up, owned by the caller.
struct Caminhos {
  const Unidade* programa;     // the program file, which carries the archive
  const Unidade* pacote;       // the folder that holds it
  const Unidade* desempacote;  // pacote + "\.windows"
  Unidade* alvo;               // UNIDADES_DO_CAMINHO units, reused for every target
  std::uint8_t* trabalho;      // BLOCO bytes
};

class Desempacotamento {
 public:
  explicit Desempacotamento(const Caminhos& caminhos) : _c(caminhos) {}
  // Opens the program's archive, creates the unpack folder, unpacks every
  // entry, closes the program file, hides the folder and writes the runtime
  // path file, in that order; stops at the first failure.
  Falha executa();
  // For Falha::gravacao: the entry that could not be written.
  const Unidade* nome_da_falha() const { return _nome_da_falha.c_str(); }

 private:
  Falha _desempacota(const EntradaDoPacote& entrada);
  Falha _copia(const EntradaDoPacote& entrada);
  void _cria_pastas_de_cima();
  Falha _grava_caminhos();

  Caminhos _c;
  Pacote _pacote;
  Texto _nome_da_falha;
};

}  // namespace lancador
