// Drives the tray's hidden window from another program of the same wine
// prefix, as any program may:
//
//   janela_da_bandeja.exe SEGUNDOS acha       waits for the window of class
//       KestromServerBandeja; writes "título <title>", then "visível" or
//       "oculta", then "de topo" or "filha"
//   janela_da_bandeja.exe SEGUNDOS manda N    sends it WM_COMMAND with N in
//       the low word; returns when the window has handled it
//   janela_da_bandeja.exe SEGUNDOS sumiu      waits until no such window is left
//   janela_da_bandeja.exe SEGUNDOS menu       waits for a popup menu on
//       screen; writes its rectangle "left top right bottom"
//   janela_da_bandeja.exe SEGUNDOS dica       the same for a tooltip
//   janela_da_bandeja.exe SEGUNDOS sem-menu   waits until no menu is on screen
//   janela_da_bandeja.exe SEGUNDOS icone EXE  waits for an icon in wine's
//       notification area and names what it shows: "ícone do programa" (icon
//       resource 1 of EXE at the small-icon size), "ícone padrão" (the
//       system's application icon) or "outro ícone"
//
// Exit status 0 when done, 3 when the window did not show up (or go) in
// SEGUNDOS.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "apoio/pixels_windows.h"

namespace {

using teste::pixels;

constexpr const wchar_t* CLASSE = L"KestromServerBandeja";
constexpr const wchar_t* MENU = L"#32768";
// Wine's own windows of its notification area, one per icon.
constexpr const wchar_t* ICONE_NO_WINE = L"__winex11_tray_icon";

void escreve(const std::wstring& texto) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, texto.c_str(), int(texto.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, texto.c_str(), int(texto.size()), s.data(), n, nullptr, nullptr);
  DWORD escritos = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), DWORD(s.size()), &escritos, nullptr);
}

BOOL CALLBACK acha_icone(HWND janela, LPARAM achado) {
  wchar_t classe[64] = L"";
  GetClassNameW(janela, classe, 64);
  if (lstrcmpW(classe, ICONE_NO_WINE) == 0 && IsWindowVisible(janela)) {
    *reinterpret_cast<HWND*>(achado) = janela;
    return FALSE;
  }
  EnumChildWindows(janela, acha_icone, achado);
  return *reinterpret_cast<HWND*>(achado) == nullptr;
}

// What the icon's window shows, against each candidate drawn on the same
// background at the small-icon size, wherever it sits in the window (an
// icon handle of another process draws nothing here).
const wchar_t* icone_visto(HWND icone, HICON do_programa) {
  RECT r;
  COLORREF fundo;
  const std::string visto = teste::na_tela(icone, r, fundo);
  HDC tela = GetDC(nullptr);
  const int lado = GetSystemMetrics(SM_CXSMICON);
  const struct {
    HICON icone;
    const wchar_t* nome;
  } candidatos[] = {{do_programa, L"ícone do programa"},
                    {LoadIconW(nullptr, MAKEINTRESOURCEW(32512)), L"ícone padrão"}};
  const wchar_t* achado = L"outro ícone";
  for (const auto& c : candidatos) {
    if (!c.icone) continue;
    for (int y = 0; y + lado <= r.bottom; ++y)
      for (int x = 0; x + lado <= r.right; ++x) {
        const std::string desenhado = pixels(tela, r.right, r.bottom, [&](HDC dc) {
          HBRUSH pincel = CreateSolidBrush(fundo);
          FillRect(dc, &r, pincel);
          DeleteObject(pincel);
          DrawIconEx(dc, x, y, c.icone, lado, lado, 0, nullptr, DI_NORMAL);
        });
        if (desenhado == visto) achado = c.nome;
      }
  }
  ReleaseDC(nullptr, tela);
  return achado;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const DWORD limite = GetTickCount() + DWORD(_wtoi(argv[1])) * 1000;
  const std::wstring pedido = argv[2];
  const auto venceu = [limite] { return int(GetTickCount() - limite) > 0; };

  const auto visivel = [](const wchar_t* classe) -> HWND {
    HWND m = FindWindowW(classe, nullptr);
    return m && IsWindowVisible(m) ? m : nullptr;
  };
  const auto menu = [&] { return visivel(MENU); };
  if (pedido == L"menu" || pedido == L"dica") {
    const wchar_t* classe = pedido == L"menu" ? MENU : L"tooltips_class32";
    HWND m;
    while (!(m = visivel(classe))) {
      if (venceu()) return 3;
      Sleep(50);
    }
    RECT r;
    GetWindowRect(m, &r);
    escreve(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
            std::to_wstring(r.right) + L" " + std::to_wstring(r.bottom) + L"\n");
    return 0;
  }
  if (pedido == L"sem-menu") {
    while (menu()) {
      if (venceu()) return 3;
      Sleep(50);
    }
    return 0;
  }
  if (pedido == L"sumiu") {
    while (FindWindowW(CLASSE, nullptr)) {
      if (venceu()) return 3;
      Sleep(50);
    }
    return 0;
  }
  if (pedido == L"icone" && argc > 3) {
    HMODULE exe =
        LoadLibraryExW(argv[3], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    const int lado = GetSystemMetrics(SM_CXSMICON);
    HICON do_programa =
        exe ? static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, lado, lado, 0))
            : nullptr;
    HWND icone = nullptr;
    const wchar_t* visto = L"";
    // Until the icon has painted, or the time is up.
    for (;;) {
      icone = nullptr;
      EnumWindows(acha_icone, reinterpret_cast<LPARAM>(&icone));
      if (icone) visto = icone_visto(icone, do_programa);
      if ((icone && std::wstring(visto) != L"outro ícone") || venceu()) break;
      Sleep(100);
    }
    if (!icone) return 3;
    RECT r;
    GetWindowRect(icone, &r);
    escreve(std::wstring(visto) + L"\n" + std::to_wstring(r.left) + L" " + std::to_wstring(r.top) +
            L" " + std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top) +
            L"\n");
    return 0;
  }
  HWND janela = nullptr;
  while (!(janela = FindWindowW(CLASSE, nullptr))) {
    if (venceu()) return 3;
    Sleep(50);
  }
  if (pedido == L"acha") {
    wchar_t titulo[256] = L"";
    GetWindowTextW(janela, titulo, 256);
    escreve(std::wstring(L"título ") + titulo + L"\n" +
            (IsWindowVisible(janela) ? L"visível\n" : L"oculta\n") +
            (GetAncestor(janela, GA_PARENT) == GetDesktopWindow() ? L"de topo\n" : L"filha\n"));
    return 0;
  }
  if (pedido == L"manda" && argc > 3) {
    DWORD_PTR resultado = 0;
    if (!SendMessageTimeoutW(janela, WM_COMMAND, MAKEWPARAM(WORD(_wtoi(argv[3])), 0), 0,
                             SMTO_NORMAL, 10000, &resultado))
      return 4;
    escreve(L"resposta " + std::to_wstring(resultado) + L"\n");
    return 0;
  }
  return 2;
}
