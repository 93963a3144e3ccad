#include <windows.h>

#include <thread>

#include "plataforma/processo.h"
#include "plataforma/utf16.h"

namespace plataforma {
namespace {

// A handle closed on every path out.
class Alca {
 public:
  explicit Alca(HANDLE h = nullptr) : _h(h) {}
  ~Alca() { fecha(); }
  Alca(const Alca&) = delete;
  Alca& operator=(const Alca&) = delete;
  HANDLE get() const { return _h; }
  HANDLE* endereco() { return &_h; }
  void fecha() {
    if (_h && _h != INVALID_HANDLE_VALUE) ::CloseHandle(_h);
    _h = nullptr;
  }

 private:
  HANDLE _h;
};

// One argument quoted the way CommandLineToArgvW splits it again.
void acrescenta_argumento(std::wstring& linha, const std::wstring& a) {
  if (!linha.empty()) linha += L' ';
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) {
    linha += a;
    return;
  }
  linha += L'"';
  std::size_t barras = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    linha.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
    barras = 0;
    linha += c;
  }
  linha.append(barras * 2, L'\\');
  linha += L'"';
}

}  // namespace

std::optional<std::string> saida_de(const std::vector<std::string>& argumentos, double limite) {
  if (argumentos.empty()) return std::nullopt;
  SECURITY_ATTRIBUTES herdavel{sizeof herdavel, nullptr, TRUE};
  Alca leitura, escrita;
  if (!::CreatePipe(leitura.endereco(), escrita.endereco(), &herdavel, 0)) return std::nullopt;
  ::SetHandleInformation(leitura.get(), HANDLE_FLAG_INHERIT, 0);
  Alca nulo(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &herdavel, OPEN_EXISTING, 0, nullptr));

  // Only these handles go to the child, not every inheritable one of the
  // process (another thread may be starting a command of its own).
  HANDLE herdados[] = {escrita.get(), nulo.get()};
  SIZE_T tamanho = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &tamanho);
  std::vector<char> lista_de_atributos(tamanho);
  auto* atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lista_de_atributos.data());
  if (!::InitializeProcThreadAttributeList(atributos, 1, 0, &tamanho)) return std::nullopt;
  ::UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, herdados,
                              sizeof herdados, nullptr, nullptr);

  STARTUPINFOEXW inicio{};
  inicio.StartupInfo.cb = sizeof inicio;
  inicio.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  inicio.StartupInfo.hStdInput = nulo.get();
  inicio.StartupInfo.hStdOutput = escrita.get();
  inicio.StartupInfo.hStdError = nulo.get();
  inicio.lpAttributeList = atributos;

  std::wstring linha;
  for (const std::string& a : argumentos) acrescenta_argumento(linha, largo(a));
  PROCESS_INFORMATION processo{};
  // The server has no console: without CREATE_NO_WINDOW each command would
  // flash a window on the user's screen.
  const BOOL criado = ::CreateProcessW(nullptr, linha.data(), nullptr, nullptr, TRUE,
                                       CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                       nullptr, &inicio.StartupInfo, &processo);
  ::DeleteProcThreadAttributeList(atributos);
  if (!criado) return std::nullopt;
  Alca filho(processo.hProcess);
  ::CloseHandle(processo.hThread);
  escrita.fecha();  // the end of the stream is then the child's

  // ReadFile on a pipe cannot wait with a limit: a reader thread drains it
  // while this one waits for the process.
  std::string saida;
  std::thread leitor([&] {
    char bloco[4096];
    DWORD n = 0;
    while (::ReadFile(leitura.get(), bloco, sizeof bloco, &n, nullptr) && n > 0)
      saida.append(bloco, n);
  });
  const DWORD ms = static_cast<DWORD>(limite * 1000.0);
  const bool a_tempo = ::WaitForSingleObject(filho.get(), ms) == WAIT_OBJECT_0;
  if (!a_tempo) ::TerminateProcess(filho.get(), 1);
  leitor.join();
  if (!a_tempo) return std::nullopt;
  return saida;
}

}  // namespace plataforma
