#include "plataforma/sistema.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "plataforma/erro.h"

namespace plataforma {

std::string nome_do_computador() {
  char nome[HOST_NAME_MAX + 1] = {};
  if (::gethostname(nome, sizeof nome - 1) != 0) falha("gethostname");
  return nome;
}

std::filesystem::path pasta_pessoal() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* p = ::getpwuid(::getuid()); p && p->pw_dir) return p->pw_dir;
  return {};
}

std::filesystem::path executavel() {
  std::error_code e;
  auto caminho = std::filesystem::read_symlink("/proc/self/exe", e);
  if (e) throw std::system_error(e, "/proc/self/exe");
  return caminho;
}

int id_do_processo() { return static_cast<int>(::getpid()); }

}  // namespace plataforma
