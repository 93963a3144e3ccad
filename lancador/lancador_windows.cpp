// Kestrom-Server.exe: unpacks the archive appended to itself beside itself,
// prepares the runtime and hands the process over to the runtime's entry.
// Every failure before the hand-over is one warning box and exit status 1.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdlib>
#include <new>

#include "lancador/desempacotamento.h"
#include "lancador/vetor.h"

namespace lancador {
namespace {

// They live as long as the process: the vector points into them.
Unidade PROPRIO[UNIDADES_DO_CAMINHO];
Unidade PACOTE[UNIDADES_DO_CAMINHO];
Unidade DESEMPACOTE[UNIDADES_DO_CAMINHO];
Unidade ALVO[UNIDADES_DO_CAMINHO];
Unidade SERVIDOR[UNIDADES_DO_CAMINHO];

using PyMain = int (*)(int, wchar_t**);

// Nothing is cleaned up: what is open or on disk stays as it is.
[[noreturn]] void nao_abriu(Falha falha, const Unidade* nome = L"") {
  Unidade aviso[UNIDADES_DO_AVISO];
  texto_do_aviso(detalhe(falha, nome).c_str(), aviso);
  MessageBoxW(nullptr, aviso, L"Kestrom-Server", MB_ICONWARNING);
  ExitProcess(1);
}

}  // namespace
}  // namespace lancador

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace lancador;

  const DWORD proprio = GetModuleFileNameW(nullptr, PROPRIO, UNIDADES_DO_CAMINHO);
  if (proprio == 0 || proprio >= UNIDADES_DO_CAMINHO) nao_abriu(Falha::caminho_longo);
  junta(PACOTE, UNIDADES_DO_CAMINHO, {PROPRIO});
  Unidade* barra = nullptr;
  for (Unidade* c = PACOTE; *c; ++c)
    if (*c == L'\\') barra = c;
  if (!barra) nao_abriu(Falha::sem_pasta);
  *barra = 0;
  if (!junta(DESEMPACOTE, UNIDADES_DO_CAMINHO, {PACOTE, L"\\.windows"}))
    nao_abriu(Falha::caminho_longo);

  auto* trabalho = new (std::nothrow) std::uint8_t[BLOCO];
  if (!trabalho) nao_abriu(Falha::sem_memoria);
  Desempacotamento desempacotamento({PROPRIO, PACOTE, DESEMPACOTE, ALVO, trabalho});
  if (const Falha f = desempacotamento.executa(); f != Falha::nenhuma)
    nao_abriu(f, desempacotamento.nome_da_falha());

  // The runtime finds its modules through the path file alone.
  SetEnvironmentVariableW(L"PYTHONHOME", nullptr);
  SetEnvironmentVariableW(L"PYTHONPATH", nullptr);
  _wputenv_s(L"PYTHONHOME", L"");
  _wputenv_s(L"PYTHONPATH", L"");
  SetEnvironmentVariableW(L"PYTHONDONTWRITEBYTECODE", L"1");
  _wputenv_s(L"PYTHONDONTWRITEBYTECODE", L"1");

  // Its own folder and the system's, never the current one or PATH.
  HMODULE runtime = nullptr;
  if (junta(ALVO, UNIDADES_DO_CAMINHO, {DESEMPACOTE, L"\\python313.dll"}))
    runtime = LoadLibraryExW(ALVO, nullptr,
                             LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!runtime) nao_abriu(Falha::python_nao_carregou);
  const auto py_main =
      reinterpret_cast<PyMain>(reinterpret_cast<void (*)()>(GetProcAddress(runtime, "Py_Main")));
  if (!py_main) nao_abriu(Falha::python_incompleto);

  if (!junta(SERVIDOR, UNIDADES_DO_CAMINHO, {DESEMPACOTE, L"\\programa\\servidor_de_medicao"}))
    nao_abriu(Falha::caminho_longo);
  int proprios = 0;
  wchar_t** argumentos = CommandLineToArgvW(GetCommandLineW(), &proprios);
  // Never freed: the runtime keeps the vector for the life of the process.
  Unidade** vetor = argumentos ? new (std::nothrow)
                                     Unidade*[std::size_t(ponteiros_do_vetor(proprios))]()
                               : nullptr;
  if (!vetor) nao_abriu(Falha::sem_memoria);
  return py_main(monta_vetor(vetor, PROPRIO, SERVIDOR, PACOTE, proprios, argumentos), vetor);
}
