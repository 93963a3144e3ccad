// The Windows server runtime: python313.dll, which the launcher loads from
// the unpack folder and whose Py_Main it calls with the vector
// <own path> -B <server path> --pacote <package folder> <user's arguments>.
// Behind it is the whole server; the runtime options before the server path
// are taken and ignored, the program folder is the server path's folder
// (the executable lies one level above the unpack folder), and what follows
// the server path is the server's command line.
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "plataforma/registro.h"
#include "plataforma/utf16.h"
#include "servidor/config/pasta_de_dados.h"
#include "servidor/programa.h"

namespace {

constexpr int SAIDA_USO = 2;

// Py_Main's result once it has returned; -1 before.
std::atomic<int> SAIDA{-1};

int termina_com(int status) {
  SAIDA = status;
  return status;
}

}  // namespace

// When the process ends after Py_Main, ExitProcess has stopped the server's
// threads wherever they were, possibly holding a lock that a destructor
// would take. The server's static objects are left as they are, as on the
// other systems: the process ends here, with Py_Main's status, before the C
// runtime of this library destroys them.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD motivo, LPVOID fim_do_processo) {
  if (motivo == DLL_PROCESS_DETACH && fim_do_processo && SAIDA >= 0)
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(SAIDA.load()));
  return TRUE;
}

// Returns the server's exit status; the launcher ends the process with it.
// Threads of the server may still run then (see DllMain).
extern "C" __declspec(dllexport) int Py_Main(int argc, wchar_t** argv) {
  int i = 1;
  while (i < argc && argv[i] && argv[i][0] == L'-') ++i;  // "-B", runtime options
  if (i >= argc || !argv[i]) {
    plataforma::registra_erro("Py_Main: falta o caminho do servidor");
    return termina_com(SAIDA_USO);
  }
  const std::filesystem::path servidor(argv[i]);
  servidor::define_pasta_do_programa(std::filesystem::absolute(servidor).parent_path());
  std::vector<std::string> argumentos;
  for (int j = i + 1; j < argc && argv[j]; ++j) argumentos.push_back(plataforma::estreito(argv[j]));
  return termina_com(
      servidor::executa(argumentos, plataforma::estreito(servidor.filename().native())));
}
