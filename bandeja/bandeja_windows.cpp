// The icon in the Windows notification area. A hidden top-level window on a
// thread of its own takes the icon's clicks, the shell's "TaskbarCreated"
// broadcast after a restart, and the menu's commands, which any other
// program may send it too. Nothing here stops the server: every failure is
// a log line.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "bandeja/bandeja.h"
#include "bandeja/dica.h"
#include "bandeja/menu.h"
#include "plataforma/erro.h"
#include "plataforma/evento.h"
#include "plataforma/registro.h"
#include "plataforma/utf16.h"

namespace bandeja {
namespace {

using plataforma::registra;

// The record's whole current layout, up to hBalloonIcon, in every call.
static_assert(sizeof(NOTIFYICONDATAW) == NOTIFYICONDATAW_V3_SIZE + sizeof(HICON));

constexpr double PRONTO_EM = 5.0;
constexpr double FECHA_EM = 2.0;
constexpr UINT PERIODO_MS = 5000;
constexpr UINT_PTR RELOGIO = 1;
constexpr UINT ICONE_1 = 1;
constexpr UINT IDI_APLICACAO = 32512;  // IDI_APPLICATION, whose macro is narrow here

struct MenuDestruido {
  void operator()(HMENU m) const { ::DestroyMenu(m); }
};

// Like plataforma::falha, but a call that left no error code behind (as
// wine's CreateWindowExW does without a display) is not reported as a
// success. The caller clears the code before the call.
[[noreturn]] void falha(const char* chamada) {
  if (::GetLastError() == 0)
    throw std::runtime_error(std::string(chamada) + ": o sistema não disse por quê");
  plataforma::falha(chamada);
}

// SetThreadDescription is missing before Windows 10.
void nomeia_o_fio() {
  using Descricao = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto f = reinterpret_cast<Descricao>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (f) f(::GetCurrentThread(), L"bandeja");
}

class BandejaWindows final : public Icone {
 public:
  static constexpr const wchar_t* CLASSE = L"KestromServerBandeja";
  static constexpr UINT WM_APP_ICONE = WM_APP + 1;
  static constexpr WORD ID_ABRIR = 1;
  static constexpr WORD ID_DESLIGAR = 2;

  BandejaWindows(std::function<Textos()> texto, std::function<void()> abre,
                 std::function<void()> desliga)
      : _estado(std::make_shared<Estado>()) {
    _estado->texto = std::move(texto);
    _estado->abre = std::move(abre);
    _estado->desliga = std::move(desliga);
    std::thread([estado = _estado] {
      nomeia_o_fio();
      try {
        _roda(*estado);
      } catch (const std::exception& x) {
        registra(std::string("bandeja: sem o ícone (") + x.what() + ")");
      } catch (...) {
        registra("bandeja: sem o ícone (erro desconhecido)");
      }
      estado->pronto.sinaliza();
      estado->terminou.sinaliza();
    }).detach();
    _estado->pronto.espera(PRONTO_EM);
  }
  ~BandejaWindows() override { fecha(); }
  BandejaWindows(const BandejaWindows&) = delete;
  BandejaWindows& operator=(const BandejaWindows&) = delete;

  // Only posts and waits: the window's data belong to the tray thread.
  void fecha() override {
    if (_fechada) return;
    _fechada = true;
    const HWND janela = _estado->hwnd.load();
    if (janela && ::PostMessageW(janela, WM_CLOSE, 0, 0)) _estado->terminou.espera(FECHA_EM);
  }

 private:
  // What the tray thread uses: it may outlive the icon when a callback
  // blocks past `fecha`.
  struct Estado {
    std::function<Textos()> texto;
    std::function<void()> abre;
    std::function<void()> desliga;
    std::atomic<HWND> hwnd{nullptr};
    NOTIFYICONDATAW nid{};
    HICON icone = nullptr;
    UINT barra_criada = 0;  // "TaskbarCreated"; 0 when it could not be registered
    plataforma::Evento pronto;
    plataforma::Evento terminou;
  };

  static void _roda(Estado& e) {
    const HMODULE modulo = ::GetModuleHandleW(nullptr);
    e.barra_criada = ::RegisterWindowMessageW(L"TaskbarCreated");
    WNDCLASSW classe{};
    classe.lpfnWndProc = _janela;
    classe.hInstance = modulo;
    classe.lpszClassName = CLASSE;
    ::RegisterClassW(&classe);  // already there for a second icon of the process
    // Top-level, never shown, and not message-only: the shell's broadcast
    // reaches only top-level windows.
    ::SetLastError(0);
    const HWND janela = ::CreateWindowExW(0, CLASSE, L"Kestrom-Server", 0, 0, 0, 0, 0, nullptr,
                                          nullptr, modulo, nullptr);
    if (!janela) falha("CreateWindowExW");
    ::SetWindowLongPtrW(janela, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&e));
    e.hwnd = janela;

    const int lado = ::GetSystemMetrics(SM_CXSMICON);
    e.icone = static_cast<HICON>(
        ::LoadImageW(modulo, MAKEINTRESOURCEW(ICONE_1), IMAGE_ICON, lado, lado, 0));
    if (!e.icone) e.icone = ::LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_APLICACAO));
    if (_poe_icone(e, NIM_ADD))
      registra("bandeja: ícone posto");
    else
      registra(
          "bandeja: o Windows não aceitou o ícone (sem área de notificação nesta sessão); a janela "
          "segue");
    if (!::SetTimer(janela, RELOGIO, PERIODO_MS, nullptr)) plataforma::falha("SetTimer");
    e.pronto.sinaliza();

    MSG m;
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
  }

  // NIM_ADD or NIM_MODIFY with the texts of now; whether the shell took it.
  static bool _poe_icone(Estado& e, DWORD acao) {
    const std::u16string d = dica(e.texto().estado);
    e.nid = {};
    e.nid.cbSize = sizeof e.nid;
    e.nid.hWnd = e.hwnd.load();
    e.nid.uID = 1;
    e.nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    e.nid.uCallbackMessage = WM_APP_ICONE;
    e.nid.hIcon = e.icone;
    d.copy(reinterpret_cast<char16_t*>(e.nid.szTip), d.size());
    return ::Shell_NotifyIconW(acao, &e.nid) != FALSE;
  }

  // Built anew at every click, from the texts of that moment.
  static void _menu(Estado& e, HWND janela) {
    const Textos textos = e.texto();
    const std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestruido> menu(::CreatePopupMenu());
    if (!menu) plataforma::falha("CreatePopupMenu");
    for (const Entrada& x : bandeja::menu(textos)) {
      UINT tipo = MF_STRING;
      UINT_PTR id = 0;
      if (x.separador)
        tipo = MF_SEPARATOR;
      else if (!x.ativa)
        tipo = MF_STRING | MF_GRAYED;
      else
        id = x.acao == Acao::abre ? ID_ABRIR : ID_DESLIGAR;
      const std::wstring rotulo = plataforma::largo(x.rotulo);
      if (!::AppendMenuW(menu.get(), tipo, id, x.separador ? nullptr : rotulo.c_str()))
        plataforma::falha("AppendMenuW");
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // Without the foreground the menu would not close on a click elsewhere.
    ::SetForegroundWindow(janela);
    ::TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, janela,
                     nullptr);
    ::PostMessageW(janela, WM_NULL, 0, 0);
  }

  static LRESULT CALLBACK _janela(HWND janela, UINT mensagem, WPARAM w, LPARAM l) {
    auto* e = reinterpret_cast<Estado*>(::GetWindowLongPtrW(janela, GWLP_USERDATA));
    if (e) {
      try {
        if (mensagem == WM_APP_ICONE &&
            (l == WM_LBUTTONUP || l == WM_RBUTTONUP || l == WM_CONTEXTMENU)) {
          _menu(*e, janela);
          return 0;
        }
        switch (mensagem) {
          case WM_COMMAND:
            if (LOWORD(w) == ID_ABRIR) e->abre();
            if (LOWORD(w) == ID_DESLIGAR) e->desliga();
            return 0;
          case WM_TIMER:
            _poe_icone(*e, NIM_MODIFY);  // a refused refresh changes nothing
            return 0;
          case WM_CLOSE:
            ::Shell_NotifyIconW(NIM_DELETE, &e->nid);
            ::DestroyWindow(janela);
            return 0;
          case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
          default:
            break;
        }
        if (e->barra_criada != 0 && mensagem == e->barra_criada) {
          _poe_icone(*e, NIM_ADD);
          return 0;
        }
      } catch (const std::exception& x) {
        registra(std::string("bandeja: ") + x.what());
      } catch (...) {
        registra("bandeja: erro desconhecido");
      }
    }
    return ::DefWindowProcW(janela, mensagem, w, l);
  }

  std::shared_ptr<Estado> _estado;
  bool _fechada = false;
};

}  // namespace

std::unique_ptr<Icone> inicia(std::function<Textos()> texto, std::function<void()> abre,
                              std::function<void()> desliga) {
  return std::make_unique<BandejaWindows>(std::move(texto), std::move(abre), std::move(desliga));
}

// The server's on-screen warning on Windows is its message box.
void notifica(const std::string&) {
  throw std::runtime_error("no Windows o aviso na tela é a caixa de mensagem");
}

}  // namespace bandeja
