// Why the launcher did not open, and the detail text of each reason as the
// warning box shows it after "Kestrom-Server não abriu: ".
//
// Pure; thread-safe.
#pragma once

#include <cstdint>

#include "lancador/texto.h"

namespace lancador {

enum class Falha : std::uint8_t {
  nenhuma,
  caminho_longo,  // the own path (or a folder formed from it) does not fit its buffer
  sem_pasta,      // no '\' in the own path
  sem_memoria,
  nao_le_programa,    // the own file can't be opened, or its tail can't be read
  sem_anexo,          // no end record in the tail
  incompleto,         // the directory can't be loaded
  estragado,          // a header is missing, damaged or runs past the directory
  nome_longo,         // a name above 1,023 bytes
  formato,            // not stored, or two sizes that differ
  nome_invalido,      // the UTF-8 name can't be converted
  gravacao,           // an entry can't be written whole and intact (names the entry)
  gravacao_caminhos,  // the runtime path file can't be written
  python_nao_carregou,
  python_incompleto,
};

// The detail text; `nome` is the entry's name relative to the package
// folder, used by Falha::gravacao only.
Texto detalhe(Falha falha, const Unidade* nome = TEXTO(""));

// Units of the warning's text buffer, the terminator included.
inline constexpr std::size_t UNIDADES_DO_AVISO = 1024;

// "Kestrom-Server não abriu: " and the detail, cut to what the buffer holds.
void texto_do_aviso(const Unidade* detalhe, Unidade (&aviso)[UNIDADES_DO_AVISO]);

}  // namespace lancador
