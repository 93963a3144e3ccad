#include "lancador/escritor_de_pacote.h"

#include <algorithm>
#include <stdexcept>

#include "lancador/crc32.h"
#include "lancador/pacote.h"

namespace lancador {
namespace {

constexpr std::uint16_t VERSAO = 20;  // 2.0, as ordinary writers put it
constexpr std::uint16_t NOMES_EM_UTF8 = 1 << 11;
constexpr std::uint64_t LIMITE = 0xFFFFFFFFu;  // offsets and sizes are 32 bits

void poe16(std::string& s, std::uint32_t v) {
  s += char(v & 0xFF);
  s += char(v >> 8 & 0xFF);
}

void poe32(std::string& s, std::uint32_t v) {
  poe16(s, v & 0xFFFF);
  poe16(s, v >> 16);
}

// The fields that the local and the central header share, from "version
// needed" to the extra field's length.
std::string campos(const ArquivoDoPacote& a, std::uint32_t crc) {
  std::string c;
  poe16(c, VERSAO);
  const bool ascii = std::all_of(a.nome.begin(), a.nome.end(), [](char b) { return b >= 0; });
  poe16(c, ascii ? 0 : NOMES_EM_UTF8);
  poe16(c, 0);  // stored
  poe16(c, a.hora);
  poe16(c, a.data);
  poe32(c, crc);
  poe32(c, std::uint32_t(a.dados.size()));
  poe32(c, std::uint32_t(a.dados.size()));
  poe16(c, std::uint32_t(a.nome.size()));
  poe16(c, 0);
  return c;
}

}  // namespace

void anexa_pacote(std::string& programa, const std::vector<ArquivoDoPacote>& arquivos) {
  if (arquivos.size() > 0xFFFF) throw std::length_error("arquivos demais para o pacote");
  std::string diretorio;
  for (const auto& a : arquivos) {
    if (a.nome.size() > MAIOR_NOME) throw std::length_error("nome longo demais: " + a.nome);
    if (programa.size() + CABECALHO_LOCAL + a.nome.size() + a.dados.size() > LIMITE)
      throw std::length_error("o programa passaria de 4 GiB");
    const std::uint32_t local = std::uint32_t(programa.size());
    const std::string c = campos(
        a,
        crc32_atualiza(0, reinterpret_cast<const std::uint8_t*>(a.dados.data()), a.dados.size()));
    poe32(programa, ASSINATURA_LOCAL);
    programa += c + a.nome + a.dados;

    poe32(diretorio, ASSINATURA_CENTRAL);
    poe16(diretorio, VERSAO);  // made by, with MS-DOS attributes
    diretorio += c;
    poe16(diretorio, 0);  // comment
    poe16(diretorio, 0);  // disk
    poe16(diretorio, 0);  // internal attributes
    poe32(diretorio, 0);  // external attributes
    poe32(diretorio, local);
    diretorio += a.nome;
  }
  const std::uint64_t inicio = programa.size();
  if (inicio + diretorio.size() + FIM_DO_DIRETORIO > LIMITE)
    throw std::length_error("o programa passaria de 4 GiB");
  programa += diretorio;
  poe32(programa, ASSINATURA_DO_FIM);
  poe16(programa, 0);
  poe16(programa, 0);
  poe16(programa, std::uint32_t(arquivos.size()));
  poe16(programa, std::uint32_t(arquivos.size()));
  poe32(programa, std::uint32_t(diretorio.size()));
  poe32(programa, std::uint32_t(inicio));
  poe16(programa, 0);
}

}  // namespace lancador
