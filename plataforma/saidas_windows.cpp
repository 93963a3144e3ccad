#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "plataforma/erro.h"
#include "plataforma/saidas.h"
#include "plataforma/utf16.h"

namespace plataforma {
namespace {

// A process without a console (the launcher's) starts with no descriptor
// behind stdout and stderr: give them one first, so that they can be made
// the log's.
void com_descritor(std::FILE* corrente, const wchar_t* modo) {
  if (_fileno(corrente) < 0) _wfreopen(L"NUL", modo, corrente);
}

}  // namespace

// Both the C runtime's descriptors and the system's standard handles go to
// the file: the runtime's for this program's lines, the handles for what
// reads them (and for a child that inherits them). Bytes go out as written
// (no LF to CR LF), each line whole: msvcrt has no line buffering, so the
// streams are unbuffered and every line is one write.
void redireciona_saidas(const std::filesystem::path& arquivo) {
  const HANDLE h = ::CreateFileW(arquivo.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::system_error(ultimo_erro(), estreito(arquivo.native()));
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(h);
    throw std::system_error(std::make_error_code(std::errc::too_many_files_open),
                            "_open_osfhandle");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  com_descritor(stdout, L"w");
  com_descritor(stderr, L"w");
  const bool feito = _dup2(fd, _fileno(stdout)) == 0 && _dup2(fd, _fileno(stderr)) == 0;
  _close(fd);
  if (!feito)
    throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor), "_dup2");
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
  ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
}

// The descriptor is one of the C runtime's; a pipe whose reader has gone
// is an error value here, there is no SIGPIPE.
bool escreve_linha(int fd, std::string_view texto) noexcept {
  const int n = _write(fd, texto.data(), static_cast<unsigned>(texto.size()));
  return n == static_cast<int>(texto.size());
}

}  // namespace plataforma
