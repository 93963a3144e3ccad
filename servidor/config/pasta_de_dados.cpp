#include "servidor/config/pasta_de_dados.h"

#include <atomic>
#include <system_error>

#include "plataforma/arquivos.h"
#include "plataforma/caminho.h"
#include "plataforma/perene.h"
#include "plataforma/sistema.h"
#include "servidor/config/identidade.h"

namespace servidor {
namespace {

bool separador(char c) { return c == '/' || c == static_cast<char>(fs::path::preferred_separator); }

// "~" alone or before a separator is the home folder, as in a shell.
fs::path expande(const fs::path& p) {
  const std::string texto = plataforma::texto_do_caminho(p);
  if (texto == "~" || (texto.size() > 1 && texto[0] == '~' && separador(texto[1]))) {
    if (const fs::path casa = plataforma::pasta_pessoal(); !casa.empty())
      return fs::absolute(texto.size() > 2 ? casa / plataforma::caminho(texto.substr(2)) : casa);
  }
  return fs::absolute(p);
}

// Connection threads read it: they see no folder defined or the whole one.
std::atomic<const fs::path*> PASTA_DEFINIDA{nullptr};

}  // namespace

std::atomic<bool> GRAVAVEL{true};

fs::path pasta_do_programa() {
  const fs::path* definida = PASTA_DEFINIDA.load(std::memory_order_acquire);
  return definida ? *definida : plataforma::executavel().parent_path() / "programa";
}

void define_pasta_do_programa(const fs::path& pasta) {
  PASTA_DEFINIDA.store(&plataforma::perene<const fs::path>(pasta), std::memory_order_release);
}

fs::path pasta_de_dados(const fs::path& dados, const fs::path& pacote, const fs::path& programa) {
  if (!dados.empty()) return expande(dados);
  const fs::path base = pacote.empty() ? programa : expande(pacote);
  return base / ".dados" / COMPUTADOR();
}

bool gravavel(const fs::path& pasta) {
  try {
    plataforma::cria_pastas(pasta);
    const fs::path teste = plataforma::cria_temporario(pasta);
    return fs::remove(teste);
  } catch (const std::system_error&) {
    return false;
  }
}

void oculta(const fs::path& pasta) { plataforma::oculta_pasta(pasta); }

}  // namespace servidor
