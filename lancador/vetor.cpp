#include "lancador/vetor.h"

namespace lancador {
namespace {

Unidade OPCAO_B[] = TEXTO("-B");
Unidade OPCAO_PACOTE[] = TEXTO("--pacote");

}  // namespace

int monta_vetor(Unidade** vetor, Unidade* proprio, Unidade* servidor, Unidade* pacote, int proprios,
                Unidade* const* argumentos) {
  vetor[0] = proprio;
  vetor[1] = OPCAO_B;
  vetor[2] = servidor;
  vetor[3] = OPCAO_PACOTE;
  vetor[4] = pacote;
  for (int i = 1; i < proprios; ++i) vetor[4 + i] = argumentos[i];
  return (proprios > 1 ? proprios : 1) + 4;
}

}  // namespace lancador
