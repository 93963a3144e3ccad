#include "plataforma/registro.h"

#include <cstdio>
#include <mutex>

namespace plataforma {
namespace {

std::mutex trava_do_registro;

void escreve(std::FILE* saida, std::string_view texto) {
  std::lock_guard<std::mutex> g(trava_do_registro);
  std::fwrite(texto.data(), 1, texto.size(), saida);
  if (texto.empty() || texto.back() != '\n') std::fputc('\n', saida);
  std::fflush(saida);
}

}  // namespace

void registra(std::string_view linha) { escreve(stdout, linha); }

void registra_erro(std::string_view bloco) { escreve(stderr, bloco); }

}  // namespace plataforma
