// python313.dll for the launcher's tests: its Py_Main writes what it was
// handed (the vector, the environment) as UTF-8 lines "chave=valor" into the
// file named by KESTROM_VETOR, and returns KESTROM_STATUS.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* t) {
  if (!t) return "(nulo)";
  const int n = WideCharToMultiByte(CP_UTF8, 0, t, -1, nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, t, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// The process environment's value, or "(ausente)".
std::string do_processo(const wchar_t* nome) {
  wchar_t valor[256];
  const DWORD n = GetEnvironmentVariableW(nome, valor, 256);
  return n == 0 || n >= 256 ? "(ausente)" : utf8(valor);
}

std::string do_crt(const wchar_t* nome) {
  const wchar_t* v = _wgetenv(nome);
  return v ? utf8(v) : "(ausente)";
}

}  // namespace

extern "C" __declspec(dllexport) int Py_Main(int contagem, wchar_t** vetor) {
  std::string s = "contagem=" + std::to_string(contagem) + "\n";
  for (int i = 0; i < contagem; ++i) s += std::to_string(i) + "=" + utf8(vetor[i]) + "\n";
  s += std::string("fim=") + (vetor[contagem] ? "outro" : "nulo") + "\n";
  for (const wchar_t* nome : {L"PYTHONHOME", L"PYTHONPATH", L"PYTHONDONTWRITEBYTECODE"}) {
    s += utf8(nome) + "=" + do_processo(nome) + "\n";
    s += "crt " + utf8(nome) + "=" + do_crt(nome) + "\n";
  }
  wchar_t destino[1024];
  const DWORD n = GetEnvironmentVariableW(L"KESTROM_VETOR", destino, 1024);
  if (n > 0 && n < 1024) {
    HANDLE h = CreateFileW(destino, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD escritos = 0;
    if (h != INVALID_HANDLE_VALUE) {
      WriteFile(h, s.data(), DWORD(s.size()), &escritos, nullptr);
      CloseHandle(h);
    }
  }
  const wchar_t* status = _wgetenv(L"KESTROM_STATUS");
  return status ? _wtoi(status) : 0;
}
