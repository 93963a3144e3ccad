// Wakes a thread that waits on its sockets with `prontos_para_ler`: the
// waker's socket turns readable when another thread calls `acorda`. It is a
// datagram to itself on loopback, so it works wherever sockets do and costs
// nothing while nobody calls.
//
// `acorda` may come from any thread at any time; `esvazia` only from the
// waiting thread.
#pragma once

#include "plataforma/soquete.h"

namespace plataforma {

class Despertador {
 public:
  Despertador();
  void acorda();
  void esvazia() noexcept;  // after waking: the socket is quiet again
  const Soquete& soquete() const { return _soquete; }

 private:
  Soquete _soquete;
  Transporte _onde;
};

}  // namespace plataforma
