#include <windows.h>

#include <vector>

#include "plataforma/erro.h"
#include "plataforma/sistema.h"
#include "plataforma/utf16.h"

namespace plataforma {

// The DNS host name, which is what other systems report; the NetBIOS name
// would be cut to 15 characters and put in capitals.
std::string nome_do_computador() {
  DWORD n = 0;
  ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &n);
  std::wstring nome(n, L'\0');
  if (!::GetComputerNameExW(ComputerNameDnsHostname, nome.data(), &n)) falha("GetComputerNameExW");
  nome.resize(n);
  return estreito(nome);
}

std::filesystem::path pasta_pessoal() {
  wchar_t caminho[32768];
  const DWORD n = ::GetEnvironmentVariableW(L"USERPROFILE", caminho, 32768);
  if (n == 0 || n >= 32768) return {};
  return std::filesystem::path(std::wstring(caminho, n));
}

// The process's own file, however long its path.
std::filesystem::path executavel() {
  std::vector<wchar_t> caminho(MAX_PATH);
  for (;;) {
    const DWORD n =
        ::GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
    if (n == 0) falha("GetModuleFileNameW");
    if (n < caminho.size()) return std::filesystem::path(std::wstring(caminho.data(), n));
    if (caminho.size() >= 32768)
      throw std::system_error(erro_do_sistema(ERROR_INSUFFICIENT_BUFFER), "GetModuleFileNameW");
    caminho.resize(caminho.size() * 2);
  }
}

int id_do_processo() { return static_cast<int>(::GetCurrentProcessId()); }

}  // namespace plataforma
