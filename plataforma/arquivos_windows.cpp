#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "plataforma/arquivos.h"
#include "plataforma/erro.h"
#include "plataforma/utf16.h"

namespace plataforma {
namespace {

// A file handle closed on every path out.
class Arquivo {
 public:
  explicit Arquivo(HANDLE h) : _h(h) {}
  ~Arquivo() {
    if (aberto()) ::CloseHandle(_h);
  }
  Arquivo(const Arquivo&) = delete;
  Arquivo& operator=(const Arquivo&) = delete;
  bool aberto() const { return _h != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return _h; }
  bool fecha() { return ::CloseHandle(std::exchange(_h, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE _h;
};

// The path in the program's text, for the messages.
std::string nome(const fs::path& p) { return estreito(p.native()); }

[[noreturn]] void falha_em(const fs::path& p) { throw std::system_error(ultimo_erro(), nome(p)); }

bool e_pasta(const fs::path& p) {
  const DWORD a = ::GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

const std::string_view FIM_DE_LINHA = "\r\n";

// Each missing folder from the root down; one that exists is fine, a file
// in the way is the error it gives.
void cria_pastas(const fs::path& pasta) {
  fs::path parcial;
  for (const fs::path& parte : pasta) {
    parcial /= parte;
    if (parcial == parcial.root_name() || parcial == parcial.root_path() || e_pasta(parcial))
      continue;
    if (!::CreateDirectoryW(parcial.c_str(), nullptr) && !e_pasta(parcial)) falha_em(parcial);
  }
}

std::string le_arquivo(const fs::path& caminho) {
  Arquivo a(::CreateFileW(caminho.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!a.aberto()) falha_em(caminho);
  std::string conteudo;
  char bloco[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(a.get(), bloco, sizeof bloco, &n, nullptr)) falha_em(caminho);
    if (n == 0) return conteudo;
    conteudo.append(bloco, n);
  }
}

namespace {

// Writes all of `conteudo` at the handle, then waits until it is on the disk.
void escreve_tudo(Arquivo& a, const fs::path& caminho, std::string_view conteudo) {
  if (!a.aberto()) falha_em(caminho);
  while (!conteudo.empty()) {
    DWORD n = 0;
    const auto parte = static_cast<DWORD>(std::min<std::size_t>(conteudo.size(), 1u << 20));
    if (!::WriteFile(a.get(), conteudo.data(), parte, &n, nullptr)) falha_em(caminho);
    conteudo.remove_prefix(n);
  }
  // A full stick may only show when the data leave the cache.
  if (!::FlushFileBuffers(a.get()) || !a.fecha()) falha_em(caminho);
}

}  // namespace

void escreve_arquivo(const fs::path& caminho, std::string_view conteudo) {
  Arquivo a(::CreateFileW(caminho.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  escreve_tudo(a, caminho, conteudo);
}

// FILE_APPEND_DATA alone: every write goes to the end of the file.
void acrescenta_arquivo(const fs::path& caminho, std::string_view conteudo) {
  Arquivo a(::CreateFileW(caminho.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  escreve_tudo(a, caminho, conteudo);
}

// Windows keeps no permission bits: the file takes its folder's access list.
bool so_do_dono(const fs::path&) noexcept { return false; }

void substitui(const fs::path& de, const fs::path& para) {
  if (!::MoveFileExW(de.c_str(), para.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    falha_em(para);
}

fs::path cria_temporario(const fs::path& pasta) {
  static std::atomic<unsigned> contador{0};
  for (;;) {
    const fs::path p =
        pasta / (L".gravavel-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(contador.fetch_add(1)) + L"-" + std::to_wstring(::GetTickCount()));
    Arquivo a(::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (a.aberto()) {
      if (!a.fecha()) falha_em(p);
      return p;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS) falha_em(pasta);
  }
}

void oculta_pasta(const fs::path& pasta) noexcept {
  ::SetFileAttributesW(pasta.c_str(), FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace plataforma
