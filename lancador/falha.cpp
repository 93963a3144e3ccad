#include "lancador/falha.h"

namespace lancador {

Texto detalhe(Falha falha, const Unidade* nome) {
  switch (falha) {
    case Falha::nenhuma:
      return {};
    case Falha::caminho_longo:
      return TEXTO("o caminho do programa é longo demais.");
    case Falha::sem_pasta:
      return TEXTO("não achei a pasta do programa.");
    case Falha::sem_memoria:
      return TEXTO("sem memória.");
    case Falha::nao_le_programa:
      return TEXTO("não consegui ler o próprio programa.");
    case Falha::sem_anexo:
      return TEXTO(
          "o programa está incompleto (sem o conteúdo anexado). Copie de novo o "
          "Kestrom-Server.exe.");
    case Falha::incompleto:
      return TEXTO("o programa está incompleto. Copie de novo o Kestrom-Server.exe.");
    case Falha::estragado:
      return TEXTO("o conteúdo anexado está estragado. Copie de novo o Kestrom-Server.exe.");
    case Falha::nome_longo:
      return TEXTO("nome longo demais no conteúdo anexado.");
    case Falha::formato:
      return TEXTO("o conteúdo anexado está num formato que este programa não lê.");
    case Falha::nome_invalido:
      return TEXTO("nome inválido no conteúdo anexado.");
    case Falha::gravacao:
      return TEXTO("não consegui gravar ") + Texto(nome) +
             TEXTO(
                 " no pendrive. Confira se ele aceita gravação e tem espaço, e feche outro "
                 "Kestrom-Server aberto.");
    case Falha::gravacao_caminhos:
      return TEXTO("não consegui gravar no pendrive. Confira se ele aceita gravação.");
    case Falha::python_nao_carregou:
      return TEXTO("o Python do pendrive não carregou.");
    case Falha::python_incompleto:
      return TEXTO("o Python do pendrive está incompleto.");
  }
  return {};
}

void texto_do_aviso(const Unidade* detalhe, Unidade (&aviso)[UNIDADES_DO_AVISO]) {
  const Unidade* prefixo = TEXTO("Kestrom-Server não abriu: ");
  std::size_t n = 0;
  for (const Unidade* parte : {prefixo, detalhe})
    for (const Unidade* c = parte; *c && n + 1 < UNIDADES_DO_AVISO; ++c) aviso[n++] = *c;
  aviso[n] = 0;
}

}  // namespace lancador
