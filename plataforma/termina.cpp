#include <cstdio>
#include <cstdlib>

#include "plataforma/sistema.h"

namespace plataforma {

void termina(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace plataforma
