// The TCP source: zero bytes without pause until the device closes or resets
// its connection at the end of its burst, or reads nothing for a while.
// Nothing is read from the device and nothing of this traffic is counted in
// the statistics.
//
// Thread-safe: every connection has its own Fonte; they share only one
// read-only block of zeros.
#pragma once

#include <cstddef>

#include "plataforma/soquete.h"
#include "plataforma/vagas.h"

namespace canais {

class Fonte {
 public:
  static constexpr std::size_t BLOCO = 65536;  // the zero block of every send

  // A device that takes no byte for this long has stopped (or never began)
  // its burst: its connection closes, so that it holds no thread.
  static constexpr double SEM_LEITURA = 10;

  explicit Fonte(plataforma::Soquete& conexao, double sem_leitura = SEM_LEITURA)
      : _conexao(conexao), _sem_leitura(sem_leitura) {}
  // Returns, silently, when a send fails.
  void atende();

  // The handler form, for plataforma::ServidorTcp.
  static void trata(plataforma::Soquete& conexao, const plataforma::Transporte&,
                    plataforma::Vagas::Vaga&) {
    Fonte(conexao).atende();
  }

 private:
  plataforma::Soquete& _conexao;
  const double _sem_leitura;
};

}  // namespace canais
