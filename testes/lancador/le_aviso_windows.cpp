// Finds the launcher's warning box, writes its text to standard output in
// UTF-8, then a line naming its icon ("ícone de aviso" when it shows as the
// system's warning icon), and presses its OK button.
//
//   le_aviso.exe SEGUNDOS
//
// Exit status 0 when the box was found and closed, 3 when none showed up in
// SEGUNDOS, 4 when the box has no OK button.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "apoio/pixels_windows.h"

namespace {

using teste::pixels;

BOOL CALLBACK acha_icone(HWND filho, LPARAM achado) {
  wchar_t classe[16] = L"";
  GetClassNameW(filho, classe, 16);
  if (lstrcmpiW(classe, L"Static") == 0 &&
      (GetWindowLongW(filho, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    *reinterpret_cast<HWND*>(achado) = filho;
    return FALSE;
  }
  return TRUE;
}

// The icon as the screen shows it, against the system's own icons drawn on
// the same background (an icon handle of another process draws nothing here).
const char* icone_visto(HWND estatico) {
  RECT r;
  COLORREF fundo;
  const std::string visto = teste::na_tela(estatico, r, fundo);
  HDC tela = GetDC(nullptr);
  const struct {
    const wchar_t* id;
    const char* nome;
  } candidatos[] = {{IDI_WARNING, "ícone de aviso"},
                    {IDI_ERROR, "ícone de erro"},
                    {IDI_INFORMATION, "ícone de informação"},
                    {IDI_QUESTION, "ícone de pergunta"}};
  const char* achado = "outro ícone";
  for (const auto& c : candidatos) {
    const std::string desenhado = pixels(tela, r.right, r.bottom, [&](HDC dc) {
      HBRUSH pincel = CreateSolidBrush(fundo);
      FillRect(dc, &r, pincel);
      DeleteObject(pincel);
      DrawIconEx(dc, 0, 0, LoadIconW(nullptr, c.id), 0, 0, 0, nullptr, DI_NORMAL);
    });
    if (desenhado == visto) achado = c.nome;
  }
  ReleaseDC(nullptr, tela);
  return achado;
}

// Until the box has painted its icon, or `ms` pass.
const char* icone_da(HWND caixa, DWORD ms) {
  HWND estatico = nullptr;
  EnumChildWindows(caixa, acha_icone, reinterpret_cast<LPARAM>(&estatico));
  if (!estatico) return "sem ícone";
  const DWORD limite = GetTickCount() + ms;
  const char* visto = icone_visto(estatico);
  while (std::strcmp(visto, "outro ícone") == 0 && int(GetTickCount() - limite) < 0) {
    Sleep(50);
    visto = icone_visto(estatico);
  }
  return visto;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const DWORD limite = GetTickCount() + DWORD(argc > 1 ? _wtoi(argv[1]) : 30) * 1000;
  HWND caixa = nullptr;
  while (!(caixa = FindWindowW(L"#32770", L"Kestrom-Server"))) {
    if (int(GetTickCount() - limite) > 0) return 3;
    Sleep(50);
  }
  wchar_t texto[2048] = L"";
  GetWindowTextW(GetDlgItem(caixa, 0xFFFF), texto, 2048);
  char utf8[8192];
  const int n = WideCharToMultiByte(CP_UTF8, 0, texto, -1, utf8, sizeof utf8, nullptr, nullptr);
  std::string saida(utf8, std::size_t(n > 1 ? n - 1 : 0));
  saida = saida + "\n" + icone_da(caixa, 5000) + "\n";
  DWORD escritos = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), saida.data(), DWORD(saida.size()), &escritos, nullptr);
  HWND ok = GetDlgItem(caixa, IDOK);
  if (!ok) return 4;
  PostMessageW(caixa, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  return 0;
}
