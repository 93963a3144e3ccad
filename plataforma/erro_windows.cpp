#include <winsock2.h>

#include <windows.h>

#include "plataforma/erro.h"
#include "plataforma/perene.h"
#include "plataforma/utf16.h"

namespace plataforma {
namespace {

// The system's codes (Win32 and Winsock share one numbering) with the
// system's own words, as UTF-8, and with the portable conditions that the
// program compares them against.
class CategoriaDoWindows : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }

  std::string message(int codigo) const override {
    wchar_t* texto = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(codigo), 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
    if (n == 0 || !texto) return "erro " + std::to_string(codigo) + " do sistema";
    std::wstring_view t(texto, n);
    while (!t.empty() && (t.back() == L'\r' || t.back() == L'\n' || t.back() == L' '))
      t.remove_suffix(1);
    std::string saida = estreito(t);
    ::LocalFree(texto);
    return saida;
  }

  std::error_condition default_error_condition(int codigo) const noexcept override {
    switch (codigo) {
      case WSAEWOULDBLOCK:
        return std::errc::operation_would_block;
      case WSAEADDRINUSE:
        return std::errc::address_in_use;
      case WSAEADDRNOTAVAIL:
        return std::errc::address_not_available;
      case WSAECONNREFUSED:
        return std::errc::connection_refused;
      case WSAECONNRESET:
        return std::errc::connection_reset;
      case WSAECONNABORTED:
        return std::errc::connection_aborted;
      case WSAETIMEDOUT:
        return std::errc::timed_out;
      case WSAEINTR:
        return std::errc::interrupted;
      case WSAEMFILE:
        return std::errc::too_many_files_open;
      case WSAEMSGSIZE:
        return std::errc::message_size;
      case WSAENETUNREACH:
        return std::errc::network_unreachable;
      case WSAEHOSTUNREACH:
        return std::errc::host_unreachable;
      case WSAENOTCONN:
        return std::errc::not_connected;
      case WSAESHUTDOWN:
        return std::errc::broken_pipe;
      case WSAEINVAL:
      case ERROR_INVALID_PARAMETER:
      case ERROR_INVALID_NAME:
        return std::errc::invalid_argument;
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return std::errc::no_such_file_or_directory;
      case ERROR_DIRECTORY:
        return std::errc::not_a_directory;
      case ERROR_ACCESS_DENIED:
      case WSAEACCES:
        return std::errc::permission_denied;
      case ERROR_ALREADY_EXISTS:
      case ERROR_FILE_EXISTS:
        return std::errc::file_exists;
      case ERROR_WRITE_PROTECT:
        return std::errc::read_only_file_system;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        return std::errc::no_space_on_device;
      case ERROR_NOT_ENOUGH_MEMORY:
      case ERROR_OUTOFMEMORY:
      case WSAENOBUFS:
        return std::errc::not_enough_memory;
      default:
        return {codigo, *this};
    }
  }
};

const CategoriaDoWindows& categoria() {
  static const CategoriaDoWindows& c = perene<const CategoriaDoWindows>();
  return c;
}

}  // namespace

// WSAGetLastError reads the same slot as GetLastError.
std::error_code ultimo_erro() { return erro_do_sistema(static_cast<int>(::GetLastError())); }

std::error_code erro_do_sistema(int codigo) { return {codigo, categoria()}; }

void falha(const char* chamada) { throw std::system_error(ultimo_erro(), chamada); }

std::string texto_do_erro(const std::error_code& codigo) { return codigo.message(); }

bool conexao_perdida(const std::error_code& codigo) {
  return codigo == std::errc::connection_reset || codigo == std::errc::connection_aborted ||
         codigo == std::errc::broken_pipe;
}

}  // namespace plataforma
