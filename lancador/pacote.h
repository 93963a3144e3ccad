// The payload archive appended to the program file: a ZIP subset with stored
// entries only, whose offsets count from the program file's first byte. The
// reader finds the end record in the file's tail, loads the central
// directory whole, walks it with a check on every header, and finds an
// entry's data through its local header. It never reads outside the buffers
// it loaded, whatever the lengths in the file claim, and hands over no name
// that would leave the package folder (absolute, a drive, a ':', a "..").
//
// One owner; not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "lancador/disco.h"
#include "lancador/falha.h"

namespace lancador {

// Sizes of the records, and the limits the format puts on them.
inline constexpr std::uint32_t FIM_DO_DIRETORIO = 22;
inline constexpr std::uint32_t MAIOR_COMENTARIO = 65535;
inline constexpr std::uint32_t CAUDA = FIM_DO_DIRETORIO + MAIOR_COMENTARIO;  // 65,557
inline constexpr std::uint32_t CABECALHO_CENTRAL = 46;
inline constexpr std::uint32_t CABECALHO_LOCAL = 30;
inline constexpr std::uint32_t MAIOR_NOME = 1023;  // bytes of UTF-8

inline constexpr std::uint32_t ASSINATURA_DO_FIM = 0x06054B50;
inline constexpr std::uint32_t ASSINATURA_CENTRAL = 0x02014B50;
inline constexpr std::uint32_t ASSINATURA_LOCAL = 0x04034B50;

// Moves to `deslocamento` and reads exactly `quantos` bytes; a short read
// (the end of the file) is a failure, 0 bytes succeed when the move does.
bool le_em(ArquivoDeLeitura& arquivo, std::uint64_t deslocamento, std::uint8_t* destino,
           std::uint32_t quantos);

// What the walk hands over for each entry that holds a file.
struct EntradaDoPacote {
  const Unidade* nome;  // UTF-16, '\' separators, relative to the package folder
  std::uint32_t crc;
  std::uint32_t tamanho;
  std::uint32_t cabecalho_local;  // absolute offset in the program file
};

class Pacote {
 public:
  // Opens the program file and loads the directory its end record names.
  Falha abre(const Unidade* caminho_do_programa);
  // Hands every file entry up to the end record's count to `cada`, in
  // directory order, and stops at the first failure, its own or `cada`'s.
  Falha percorre(const std::function<Falha(const EntradaDoPacote&)>& cada);
  // Reads the entry's local header: where its data starts.
  Falha inicio_dos_dados(const EntradaDoPacote& entrada, std::uint64_t& inicio);
  ArquivoDeLeitura& arquivo() { return *_arquivo; }
  void fecha() { _arquivo.reset(); }

 private:
  std::optional<ArquivoDeLeitura> _arquivo;
  std::unique_ptr<std::uint8_t[]> _diretorio;
  std::uint32_t _tamanho_do_diretorio = 0;
  std::uint16_t _entradas = 0;
  char _nome[MAIOR_NOME + 1];
  Unidade _nome_utf16[MAIOR_NOME + 1];
};

}  // namespace lancador
