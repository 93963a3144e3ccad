// This build carries no icon: every call says so, and the server goes on
// without one.
#include <stdexcept>

#include "bandeja/bandeja.h"

namespace bandeja {
namespace {

constexpr const char* AUSENTE = "este programa foi feito sem o módulo do ícone";

}  // namespace

std::unique_ptr<Icone> inicia(std::function<Textos()>, std::function<void()>,
                              std::function<void()>) {
  throw std::runtime_error(AUSENTE);
}

void notifica(const std::string&) { throw std::runtime_error(AUSENTE); }

}  // namespace bandeja
