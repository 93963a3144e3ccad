#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <thread>

#include "plataforma/erro.h"
#include "plataforma/evento.h"
#include "plataforma/navegador.h"
#include "plataforma/utf16.h"

namespace plataforma {

namespace {

constexpr double ENTREGA_MAXIMA = 10.0;

}  // namespace

// ShellExecuteW may take its time (the shell starts the browser, and may
// ask COM for the handler), so it runs on a thread of its own with COM
// ready for it. A process that ends before that thread has run opens
// nothing, hence the wait for a process about to end.
void abre_no_navegador(const std::string& url,
                       std::function<void(const std::string& erro)> ao_falhar, Entrega entrega) {
  auto entregue = std::make_shared<Evento>();
  auto abre = [endereco = largo(url), ao_falhar, entregue] {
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
    entregue->sinaliza();
  };
  try {
    std::thread linha(std::move(abre));
    if (entrega == Entrega::antes_de_sair && entregue->espera(ENTREGA_MAXIMA))
      linha.join();
    else
      linha.detach();
  } catch (const std::system_error& e) {
    ao_falhar(std::string("ShellExecuteW: ") + e.what());
  }
}

}  // namespace plataforma
