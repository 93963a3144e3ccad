// Windows programs under wine for the launcher's tests. The whole test
// process lives in a mount namespace of its own and, from its start, inside a
// network namespace made by the shared helper: the wineserver it starts
// there (which opens the files and the sockets of every wine program) sees
// the test's mounts and only that network. The prefix lives in the build
// folder and is made once.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apoio/rede_de_teste.h"  // em_ci, for PRECISA_DE_WINE

namespace teste {

// Why the wine tests can't run here, or empty.
const std::string& sem_wine();

// Skips the test outside CI when wine can't run; in CI fails it instead.
#define PRECISA_DE_WINE()                                                 \
  do {                                                                    \
    if (const std::string& motivo = teste::sem_wine(); !motivo.empty()) { \
      if (teste::em_ci()) FAIL() << motivo;                               \
      GTEST_SKIP() << motivo;                                             \
    }                                                                     \
  } while (0)

// Sets up the namespaces, the prefix and the wineserver, with an Xvfb of
// its own on display `tela` (":73"); call from main, before any thread
// starts. `arquivos` are the files the tests need (of the Windows tree).
// sem_wine() then tells why it could not.
void prepara_wine(const std::string& tela, const std::vector<std::string>& arquivos);
void encerra_wine();

// The files of the Windows tree.
std::filesystem::path da_arvore_windows(const std::string& relativo);

// A path as wine names it for Windows programs (drive Z: is the root).
std::string no_windows(const std::filesystem::path& caminho);

// A Windows program run by wine, its output (and error) kept in a file so
// that the programs wine starts beside it hold no pipe of ours. Killed when
// it is let go of while running.
class ProgramaNoWine {
 public:
  ProgramaNoWine(const std::vector<std::string>& argumentos,
                 const std::map<std::string, std::string>& ambiente = {});
  ~ProgramaNoWine();
  ProgramaNoWine(const ProgramaNoWine&) = delete;
  ProgramaNoWine& operator=(const ProgramaNoWine&) = delete;

  // The exit status, or nothing if it still runs after `segundos`.
  std::optional<int> espera(double segundos);
  std::string saida() const;

 private:
  pid_t _pid = -1;
  std::optional<int> _status;
  std::filesystem::path _saida;
};

// Wine programs show their windows on the private X display of
// prepara_wine, which DISPLAY names. While a SemTela lives they have none: wine picks a desktop's
// display once per server, so the server starts again for it and after it.
class SemTela {
 public:
  SemTela();
  ~SemTela();
  SemTela(const SemTela&) = delete;
  SemTela& operator=(const SemTela&) = delete;
};

}  // namespace teste
