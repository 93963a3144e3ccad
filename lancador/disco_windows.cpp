#include <windows.h>

#include "lancador/disco.h"

namespace lancador {
namespace {

HANDLE h(std::intptr_t v) { return reinterpret_cast<HANDLE>(v); }

std::intptr_t v(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(h);
}

}  // namespace

// Shared for deletion too, so that a running server that holds its runtime
// library does not keep a second start from checking it.
ArquivoDeLeitura::ArquivoDeLeitura(const Unidade* caminho)
    : _h(v(CreateFileW(caminho, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {}

ArquivoDeLeitura::~ArquivoDeLeitura() {
  if (aberto()) CloseHandle(h(_h));
}

bool ArquivoDeLeitura::tamanho(std::uint64_t& tamanho) const {
  LARGE_INTEGER t;
  if (!GetFileSizeEx(h(_h), &t)) return false;
  tamanho = std::uint64_t(t.QuadPart);
  return true;
}

bool ArquivoDeLeitura::posiciona(std::uint64_t deslocamento) {
  LARGE_INTEGER d;
  d.QuadPart = LONGLONG(deslocamento);
  return SetFilePointerEx(h(_h), d, nullptr, FILE_BEGIN);
}

bool ArquivoDeLeitura::le(std::uint8_t* destino, std::uint32_t quantos, std::uint32_t& lidos) {
  DWORD n = 0;
  const bool ok = ReadFile(h(_h), destino, quantos, &n, nullptr);
  lidos = n;
  return ok;
}

// Written in place: no temporary file, nothing deleted first.
ArquivoDeEscrita::ArquivoDeEscrita(const Unidade* caminho)
    : _h(v(CreateFileW(caminho, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr))) {}

ArquivoDeEscrita::~ArquivoDeEscrita() {
  if (aberto()) CloseHandle(h(_h));
}

bool ArquivoDeEscrita::escreve_tudo(const std::uint8_t* origem, std::uint32_t quantos) {
  DWORD n = 0;
  return WriteFile(h(_h), origem, quantos, &n, nullptr) && n == quantos;
}

void cria_pasta(const Unidade* caminho) { CreateDirectoryW(caminho, nullptr); }

void oculta_pasta(const Unidade* caminho) {
  const DWORD atributos = GetFileAttributesW(caminho);
  if (atributos != INVALID_FILE_ATTRIBUTES && !(atributos & FILE_ATTRIBUTE_HIDDEN))
    SetFileAttributesW(caminho, atributos | FILE_ATTRIBUTE_HIDDEN);
}

bool utf8_para_utf16(const char* utf8, Unidade* destino, int capacidade) {
  return MultiByteToWideChar(CP_UTF8, 0, utf8, -1, destino, capacidade) > 0;
}

}  // namespace lancador
