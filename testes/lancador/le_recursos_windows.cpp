// Writes the resources of an executable as Windows reads them: the icon
// group 1 and its images, the manifest 1 and the version block, one line
// each, in UTF-8 on standard output.
//
//   le_recursos.exe EXECUTAVEL
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string utf8(const wchar_t* t) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, t, -1, nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n > 0 ? n - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, t, -1, s.data(), n, nullptr, nullptr);
  return s;
}

const std::uint8_t* recurso(HMODULE m, WORD id, const wchar_t* tipo, DWORD& tamanho) {
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(id), tipo);
  if (!r) return nullptr;
  tamanho = SizeofResource(m, r);
  return static_cast<const std::uint8_t*>(LockResource(LoadResource(m, r)));
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

#pragma pack(push, 2)
struct EntradaDoGrupo {
  BYTE largura, altura, cores, reservado;
  WORD planos, bits;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

void icones(HMODULE m) {
  DWORD tamanho = 0;
  const std::uint8_t* g = recurso(m, 1, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, tamanho);
  if (!g || tamanho < 6) return std::puts("sem grupo de ícones 1"), void();
  const WORD n = WORD(g[4] | g[5] << 8);
  for (WORD i = 0; i < n && 6 + (i + 1) * sizeof(EntradaDoGrupo) <= tamanho; ++i) {
    EntradaDoGrupo e;
    std::memcpy(&e, g + 6 + i * sizeof e, sizeof e);
    DWORD t = 0;
    const std::uint8_t* imagem = recurso(m, e.id, MAKEINTRESOURCEW(3) /* RT_ICON */, t);
    const bool png = imagem && t > 24 && std::memcmp(imagem, "\x89PNG\r\n\x1a\n", 8) == 0;
    std::printf("ícone %u: %u bits, %s %ux%u\n", e.id, e.bits, png ? "PNG" : "não PNG",
                png ? be32(imagem + 16) : 0, png ? be32(imagem + 20) : 0);
  }
}

void versao(const wchar_t* executavel) {
  DWORD lixo = 0;
  const DWORD tamanho = GetFileVersionInfoSizeW(executavel, &lixo);
  std::string bloco(tamanho, '\0');
  if (!tamanho || !GetFileVersionInfoW(executavel, 0, tamanho, bloco.data()))
    return std::puts("sem versão"), void();
  VS_FIXEDFILEINFO* fixo = nullptr;
  UINT n = 0;
  if (VerQueryValueW(bloco.data(), L"\\", reinterpret_cast<void**>(&fixo), &n)) {
    std::printf("versão %u.%u.%u.%u produto %u.%u.%u.%u tipo %lu sistema 0x%lx\n",
                HIWORD(fixo->dwFileVersionMS), LOWORD(fixo->dwFileVersionMS),
                HIWORD(fixo->dwFileVersionLS), LOWORD(fixo->dwFileVersionLS),
                HIWORD(fixo->dwProductVersionMS), LOWORD(fixo->dwProductVersionMS),
                HIWORD(fixo->dwProductVersionLS), LOWORD(fixo->dwProductVersionLS),
                fixo->dwFileType, fixo->dwFileOS);
  }
  WORD* traducao = nullptr;
  if (VerQueryValueW(bloco.data(), L"\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&traducao), &n) &&
      n >= 4)
    std::printf("tradução 0x%04x 0x%04x\n", traducao[0], traducao[1]);
  for (const wchar_t* nome : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                              L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    wchar_t* valor = nullptr;
    const std::wstring caminho = std::wstring(L"\\StringFileInfo\\041604B0\\") + nome;
    if (VerQueryValueW(bloco.data(), caminho.c_str(), reinterpret_cast<void**>(&valor), &n))
      std::printf("%s=%s\n", utf8(nome).c_str(), utf8(valor).c_str());
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  _setmode(_fileno(stdout), _O_BINARY);  // the lines end in LF alone
  HMODULE m =
      LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!m) return std::puts("não abriu"), 1;
  icones(m);
  DWORD tamanho = 0;
  const std::uint8_t* manifesto = recurso(m, 1, MAKEINTRESOURCEW(24) /* RT_MANIFEST */, tamanho);
  std::printf("manifesto 1: %s\n",
              manifesto ? std::string(reinterpret_cast<const char*>(manifesto), tamanho).c_str()
                        : "nenhum");
  versao(argv[1]);
  return 0;
}
