// What a device context shows, as bytes, for the Windows test helpers that
// compare the screen with what they draw themselves.
#pragma once

#include <windows.h>

#include <string>

namespace teste {

// A 32-bit top-down DIB of `largura` x `altura`, compatible with `origem`,
// into which `desenha(HDC)` draws; its pixels, with the alpha bytes cleared
// (the screen has none).
template <typename Desenho>
std::string pixels(HDC origem, int largura, int altura, Desenho desenha) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = largura;
  info.bmiHeader.biHeight = -altura;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(origem);
  HBITMAP imagem = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ antes = SelectObject(dc, imagem);
  desenha(dc);
  GdiFlush();
  std::string s(static_cast<const char*>(bits), std::size_t(largura * altura * 4));
  for (std::size_t i = 3; i < s.size(); i += 4) s[i] = 0;
  SelectObject(dc, antes);
  DeleteObject(imagem);
  DeleteDC(dc);
  return s;
}

// The client area of `janela` as the screen shows it (another process's
// window DC reads nothing here); its size goes to `r`, the colour of its
// top-left pixel to `fundo`.
inline std::string na_tela(HWND janela, RECT& r, COLORREF& fundo) {
  GetClientRect(janela, &r);
  POINT canto{0, 0};
  ClientToScreen(janela, &canto);
  HDC tela = GetDC(nullptr);
  std::string visto = pixels(tela, r.right, r.bottom, [&](HDC dc) {
    BitBlt(dc, 0, 0, r.right, r.bottom, tela, canto.x, canto.y, SRCCOPY);
  });
  fundo = GetPixel(tela, canto.x, canto.y);
  ReleaseDC(nullptr, tela);
  return visto;
}

}  // namespace teste
