// A stand-in for the launcher's hand-over, for the tests of python313.dll:
//   hospedeiro_python313.exe UNPACK_FOLDER PACKAGE_FOLDER [USER ARGUMENTS...]
// loads UNPACK_FOLDER\python313.dll as the launcher does (LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) and
// calls Py_Main with the launcher's vector: own path, "-B", the server path
// UNPACK_FOLDER\programa\servidor_de_medicao, "--pacote", PACKAGE_FOLDER, the
// user's arguments. Exits with what Py_Main returns; 100 when the library or
// its entry is missing.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD CARREGAMENTO = 0x1100;
constexpr int SEM_BIBLIOTECA = 100;

using PyMain = int (*)(int, wchar_t**);

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("uso: hospedeiro_python313 PASTA_DESEMPACOTADA PASTA_DO_PACOTE [ARGUMENTOS...]\n",
               stderr);
    return SEM_BIBLIOTECA;
  }
  const std::wstring desempacotada = argv[1];
  HMODULE biblioteca =
      ::LoadLibraryExW((desempacotada + L"\\python313.dll").c_str(), nullptr, CARREGAMENTO);
  if (!biblioteca) {
    std::fprintf(stderr, "python313.dll não carregou: erro %lu\n", ::GetLastError());
    return SEM_BIBLIOTECA;
  }
  auto py_main =
      reinterpret_cast<PyMain>(reinterpret_cast<void*>(::GetProcAddress(biblioteca, "Py_Main")));
  if (!py_main) {
    std::fputs("python313.dll sem Py_Main\n", stderr);
    return SEM_BIBLIOTECA;
  }
  std::wstring proprio(32768, L'\0');
  proprio.resize(::GetModuleFileNameW(nullptr, proprio.data(), 32768));
  std::wstring servidor = desempacotada + L"\\programa\\servidor_de_medicao";
  std::vector<wchar_t*> vetor = {proprio.data(), const_cast<wchar_t*>(L"-B"), servidor.data(),
                                 const_cast<wchar_t*>(L"--pacote"), argv[2]};
  for (int i = 3; i < argc; ++i) vetor.push_back(argv[i]);
  const int contagem = static_cast<int>(vetor.size());
  vetor.push_back(nullptr);
  return py_main(contagem, vetor.data());
}
