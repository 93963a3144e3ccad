#include "plataforma/erro.h"

#include <cerrno>

namespace plataforma {

std::error_code ultimo_erro() { return erro_do_sistema(errno); }

std::error_code erro_do_sistema(int codigo) { return {codigo, std::system_category()}; }

void falha(const char* chamada) { throw std::system_error(ultimo_erro(), chamada); }

std::string texto_do_erro(const std::error_code& codigo) { return codigo.message(); }

bool conexao_perdida(const std::error_code& codigo) {
  if (codigo.category() != std::system_category() && codigo.category() != std::generic_category())
    return false;
  const int v = codigo.value();
  return v == ECONNRESET || v == EPIPE || v == ECONNABORTED;
}

}  // namespace plataforma
