/*
 * Brings the files beside the program into line with the archive it carries, rewriting only those
 * that differ. executa walks the entries and hands each to _desempacota, which checks the disk and
 * calls _copia on a mismatch. The target path and the work buffer are shared by every step, so
 * each step overwrites what the one before left there. The archive must stay open until the walk
 * ends, because _copia reads from it.
 */
#include "lancador/desempacotamento.h"

#include "lancador/crc32.h"

namespace lancador {

bool arquivo_confere(const Unidade* caminho, std::uint32_t tamanho, std::uint32_t crc,
                     std::uint8_t* trabalho) {
  ArquivoDeLeitura arquivo(caminho);
  std::uint64_t no_disco = 0;
  // Comparing sizes first spares reading a file that cannot match.
  if (!arquivo.aberto() || !arquivo.tamanho(no_disco) || no_disco != tamanho) return false;
  std::uint32_t soma = 0;
  for (std::uint32_t lidos = 0; arquivo.le(trabalho, BLOCO, lidos) && lidos > 0;)
    soma = crc32_atualiza(soma, trabalho, lidos);
  return soma == crc;
}

Falha Desempacotamento::executa() {
  if (const Falha f = _pacote.abre(_c.programa); f != Falha::nenhuma) return f;
  cria_pasta(_c.desempacote);  // an existing folder is the normal case
  if (const Falha f =
          _pacote.percorre([this](const EntradaDoPacote& e) { return _desempacota(e); });
      f != Falha::nenhuma)
    return f;
  _pacote.fecha();
  oculta_pasta(_c.desempacote);
  return _grava_caminhos();
}

Falha Desempacotamento::_desempacota(const EntradaDoPacote& entrada) {
  if (!junta(_c.alvo, UNIDADES_DO_CAMINHO, {_c.pacote, TEXTO("\\"), entrada.nome})) {
    _nome_da_falha = entrada.nome;
    return Falha::gravacao;
  }
  if (arquivo_confere(_c.alvo, entrada.tamanho, entrada.crc, _c.trabalho)) return Falha::nenhuma;
  const Falha f = _copia(entrada);
  if (f == Falha::gravacao) _nome_da_falha = entrada.nome;
  return f;
}

Falha Desempacotamento::_copia(const EntradaDoPacote& entrada) {
  std::uint64_t posicao = 0;
  if (const Falha f = _pacote.inicio_dos_dados(entrada, posicao); f != Falha::nenhuma) return f;
  _cria_pastas_de_cima();
  std::uint32_t soma = 0;
  {
    ArquivoDeEscrita arquivo(_c.alvo);
    if (!arquivo.aberto()) return Falha::gravacao;
    // For example, 2500000 bytes are copied as two blocks of 1048576 and one of 402848; an empty
    // entry only creates the file.
    for (std::uint32_t falta = entrada.tamanho; falta > 0;) {
      const std::uint32_t bloco = falta < BLOCO ? falta : BLOCO;
      if (!le_em(_pacote.arquivo(), posicao, _c.trabalho, bloco) ||
          !arquivo.escreve_tudo(_c.trabalho, bloco))
        return Falha::gravacao;
      soma = crc32_atualiza(soma, _c.trabalho, bloco);
      posicao += bloco;
      falta -= bloco;
    }
  }
  // A wrong sum leaves the file on disk, where the next start finds the mismatch and copies it
  // again.
  return soma == entrada.crc ? Falha::nenhuma : Falha::gravacao;
}

// Every folder between the package folder and the target, outermost first.
void Desempacotamento::_cria_pastas_de_cima() {
  // Starts after the package folder's separator and cuts the path at each later backslash. Under
  // C:\k, the target .windows\DLLs\a.pyd creates .windows, then .windows\DLLs; the file name has
  // no backslash after it and so makes no folder.
  for (Unidade* c = _c.alvo + comprimento(_c.pacote) + 1; *c; ++c) {
    if (*c != '\\') continue;
    *c = 0;
    cria_pasta(_c.alvo);
    *c = '\\';
  }
}

Falha Desempacotamento::_grava_caminhos() {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(ARQUIVO_DE_CAMINHOS);
  if (!junta(_c.alvo, UNIDADES_DO_CAMINHO, {_c.desempacote, TEXTO("\\python313._pth")}))
    return Falha::gravacao_caminhos;
  if (arquivo_confere(_c.alvo, BYTES_DE_CAMINHOS, crc32_atualiza(0, bytes, BYTES_DE_CAMINHOS),
                      _c.trabalho))
    return Falha::nenhuma;
  ArquivoDeEscrita arquivo(_c.alvo);
  if (!arquivo.aberto() || !arquivo.escreve_tudo(bytes, BYTES_DE_CAMINHOS))
    return Falha::gravacao_caminhos;
  return Falha::nenhuma;
}

}  // namespace lancador
