// Finds the launcher's warning box, writes its text to standard output in
// UTF-8 and presses its OK button.
//
//   le_aviso.exe SEGUNDOS
//
// Exit status 0 when the box was found and closed, 3 when none showed up in
// SEGUNDOS, 4 when the box has no OK button.
#include <windows.h>

#include <cstdlib>
#include <string>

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
  DWORD escritos = 0;
  if (n > 1) WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8, DWORD(n - 1), &escritos, nullptr);
  HWND ok = GetDlgItem(caixa, IDOK);
  if (!ok) return 4;
  PostMessageW(caixa, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
  return 0;
}
