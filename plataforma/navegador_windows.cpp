#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <thread>

#include "plataforma/erro.h"
#include "plataforma/navegador.h"
#include "plataforma/utf16.h"

namespace plataforma {

// ShellExecuteW may take its time (the shell starts the browser, and may
// ask COM for the handler), so it runs on a thread of its own with COM
// ready for it.
void abre_no_navegador(const std::string& url,
                       std::function<void(const std::string& erro)> ao_falhar) {
  auto abre = [endereco = largo(url), ao_falhar] {
    try {
      const HRESULT com =
          ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      const auto r = reinterpret_cast<INT_PTR>(
          ::ShellExecuteW(nullptr, L"open", endereco.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
      const std::error_code erro = ultimo_erro();
      if (SUCCEEDED(com)) ::CoUninitialize();
      // Values up to 32 are failures; most set the thread's last error too.
      if (r <= 32)
        ao_falhar("ShellExecuteW: " +
                  texto_do_erro(erro ? erro : erro_do_sistema(static_cast<int>(r))));
    } catch (...) {
      // Nothing may escape a thread.
    }
  };
  try {
    std::thread(std::move(abre)).detach();
  } catch (const std::system_error& e) {
    ao_falhar(std::string("ShellExecuteW: ") + e.what());
  }
}

}  // namespace plataforma
