#include "lancador/pacote.h"

#include <new>

namespace lancador {
namespace {

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }

std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// A name, already with '\' separators, that stays inside the package folder:
// not absolute, no drive or stream (':'), no step up. Windows drops the dots
// and blanks at a name's end, so a part of only dots and blanks with two dots
// in it is a step up there.
bool fica_no_pacote(const Unidade* nome) {
  if (*nome == '\\') return false;
  for (const Unidade* parte = nome; *parte;) {
    const Unidade* fim = parte;
    int pontos = 0;
    bool so_pontos = true;
    for (; *fim && *fim != '\\'; ++fim) {
      if (*fim == ':') return false;
      if (*fim == '.')
        ++pontos;
      else if (*fim != ' ')
        so_pontos = false;
    }
    if (so_pontos && pontos >= 2) return false;
    parte = *fim ? fim + 1 : fim;
  }
  return true;
}

}  // namespace

bool le_em(ArquivoDeLeitura& arquivo, std::uint64_t deslocamento, std::uint8_t* destino,
           std::uint32_t quantos) {
  if (!arquivo.posiciona(deslocamento)) return false;
  while (quantos > 0) {
    std::uint32_t lidos = 0;
    if (!arquivo.le(destino, quantos, lidos) || lidos == 0) return false;
    destino += lidos;
    quantos -= lidos;
  }
  return true;
}

Falha Pacote::abre(const Unidade* caminho_do_programa) {
  _arquivo.emplace(caminho_do_programa);
  std::uint64_t tamanho = 0;
  if (!_arquivo->aberto() || !_arquivo->tamanho(tamanho)) return Falha::nao_le_programa;

  const std::uint32_t cauda = tamanho > CAUDA ? CAUDA : std::uint32_t(tamanho);
  std::unique_ptr<std::uint8_t[]> fim(new (std::nothrow) std::uint8_t[cauda]);
  if (!fim || !le_em(*_arquivo, tamanho - cauda, fim.get(), cauda)) return Falha::nao_le_programa;

  // The record nearest the end is the one; nothing in it is verified.
  const std::uint8_t* registro = nullptr;
  for (std::uint32_t p = cauda >= FIM_DO_DIRETORIO ? cauda - FIM_DO_DIRETORIO + 1 : 0; p-- > 0;) {
    if (le32(fim.get() + p) == ASSINATURA_DO_FIM) {
      registro = fim.get() + p;
      break;
    }
  }
  if (!registro) return Falha::sem_anexo;
  _entradas = std::uint16_t(le16(registro + 10));
  _tamanho_do_diretorio = le32(registro + 12);
  const std::uint32_t inicio = le32(registro + 16);

  // A size the file cannot hold is damage, found before it is allocated; a
  // directory that merely runs past the end is a copy cut short.
  if (_tamanho_do_diretorio > tamanho) return Falha::estragado;
  if (inicio + std::uint64_t(_tamanho_do_diretorio) > tamanho) return Falha::incompleto;
  _diretorio.reset(new (std::nothrow) std::uint8_t[_tamanho_do_diretorio]);
  if (!_diretorio || !le_em(*_arquivo, inicio, _diretorio.get(), _tamanho_do_diretorio))
    return Falha::incompleto;
  return Falha::nenhuma;
}

Falha Pacote::percorre(const std::function<Falha(const EntradaDoPacote&)>& cada) {
  if (_entradas == 0) return Falha::nenhuma;
  const std::uint64_t fim = _tamanho_do_diretorio;
  if (fim < CABECALHO_CENTRAL) return Falha::estragado;
  // In 64 bits: a position past the directory is a failure, never a wrap.
  std::uint64_t posicao = 0;
  for (std::uint32_t contadas = 0;;) {
    const std::uint8_t* h = _diretorio.get() + posicao;
    if (le32(h) != ASSINATURA_CENTRAL) return Falha::estragado;
    const std::uint32_t metodo = le16(h + 10);
    const std::uint32_t crc = le32(h + 16);
    const std::uint32_t comprimido = le32(h + 20);
    const std::uint32_t tamanho = le32(h + 24);
    const std::uint32_t nome = le16(h + 28);
    const std::uint32_t extra = le16(h + 30);
    const std::uint32_t comentario = le16(h + 32);
    const std::uint32_t local = le32(h + 42);
    if (nome > MAIOR_NOME) return Falha::nome_longo;
    if (posicao + CABECALHO_CENTRAL + nome > fim) return Falha::estragado;
    for (std::uint32_t i = 0; i < nome; ++i) _nome[i] = char(h[CABECALHO_CENTRAL + i]);
    _nome[nome] = 0;
    const std::uint64_t seguinte = posicao + CABECALHO_CENTRAL + nome + extra + comentario;

    // Folders come from the file names: a folder entry or an empty name only counts.
    if (nome > 0 && _nome[nome - 1] != '/') {
      if (metodo != 0 || comprimido != tamanho) return Falha::formato;
      if (!utf8_para_utf16(_nome, _nome_utf16, MAIOR_NOME + 1)) return Falha::nome_invalido;
      for (Unidade* c = _nome_utf16; *c; ++c)
        if (*c == '/') *c = '\\';
      if (!fica_no_pacote(_nome_utf16)) return Falha::estragado;
      if (const Falha f = cada({_nome_utf16, crc, tamanho, local}); f != Falha::nenhuma) return f;
    }

    if (++contadas == _entradas) return Falha::nenhuma;
    if (seguinte + CABECALHO_CENTRAL > fim) return Falha::estragado;
    posicao = seguinte;
  }
}

Falha Pacote::inicio_dos_dados(const EntradaDoPacote& entrada, std::uint64_t& inicio) {
  std::uint8_t h[CABECALHO_LOCAL];
  if (!le_em(*_arquivo, entrada.cabecalho_local, h, CABECALHO_LOCAL) || le32(h) != ASSINATURA_LOCAL)
    return Falha::estragado;
  inicio = std::uint64_t(entrada.cabecalho_local) + CABECALHO_LOCAL + le16(h + 26) + le16(h + 28);
  return Falha::nenhuma;
}

}  // namespace lancador
