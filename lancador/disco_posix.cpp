#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lancador/disco.h"

namespace lancador {
namespace {

void utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | c >> 6);
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | c >> 12);
    s += char(0x80 | (c >> 6 & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | c >> 18);
    s += char(0x80 | (c >> 12 & 0x3F));
    s += char(0x80 | (c >> 6 & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

// The launcher's path as this system spells it.
std::string nativo(const Unidade* caminho) {
  std::string s;
  for (const Unidade* c = caminho; *c; ++c) {
    char32_t u = *c;
    if (u >= 0xD800 && u < 0xDC00 && c[1] >= 0xDC00 && c[1] < 0xE000)
      u = 0x10000 + ((u - 0xD800) << 10) + (*++c - 0xDC00);
    utf8(s, u == '\\' ? U'/' : u);
  }
  return s;
}

}  // namespace

ArquivoDeLeitura::ArquivoDeLeitura(const Unidade* caminho)
    : _h(::open(nativo(caminho).c_str(), O_RDONLY | O_CLOEXEC)) {}

ArquivoDeLeitura::~ArquivoDeLeitura() {
  if (aberto()) ::close(int(_h));
}

bool ArquivoDeLeitura::tamanho(std::uint64_t& tamanho) const {
  struct stat s;
  if (::fstat(int(_h), &s) != 0) return false;
  tamanho = std::uint64_t(s.st_size);
  return true;
}

bool ArquivoDeLeitura::posiciona(std::uint64_t deslocamento) {
  return ::lseek(int(_h), off_t(deslocamento), SEEK_SET) >= 0;
}

bool ArquivoDeLeitura::le(std::uint8_t* destino, std::uint32_t quantos, std::uint32_t& lidos) {
  const ssize_t n = ::read(int(_h), destino, quantos);
  lidos = n > 0 ? std::uint32_t(n) : 0;
  return n >= 0;
}

ArquivoDeEscrita::ArquivoDeEscrita(const Unidade* caminho)
    : _h(::open(nativo(caminho).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}

ArquivoDeEscrita::~ArquivoDeEscrita() {
  if (aberto()) ::close(int(_h));
}

bool ArquivoDeEscrita::escreve_tudo(const std::uint8_t* origem, std::uint32_t quantos) {
  return ::write(int(_h), origem, quantos) == ssize_t(quantos);
}

void cria_pasta(const Unidade* caminho) { ::mkdir(nativo(caminho).c_str(), 0755); }

// A dot folder is already hidden here.
void oculta_pasta(const Unidade*) {}

bool utf8_para_utf16(const char* utf8, Unidade* destino, int capacidade) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  int n = 0;
  auto poe = [&](char32_t c) {
    const int unidades = c >= 0x10000 ? 2 : 1;
    if (n + unidades > capacidade) return false;
    if (unidades == 2) {
      destino[n++] = Unidade(0xD800 + ((c - 0x10000) >> 10));
      destino[n++] = Unidade(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      destino[n++] = Unidade(c);
    }
    return true;
  };
  for (;;) {
    const unsigned char b = *p;
    if (b < 0x80) {
      if (!poe(b)) return false;
      if (b == 0) return true;
      ++p;
      continue;
    }
    // A sequence that is cut, overlong, a surrogate or out of range is one
    // replacement character per byte that began it.
    const int seguem = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    char32_t c = seguem == 3 ? b & 0x07 : seguem == 2 ? b & 0x0F : b & 0x1F;
    int k = 0;
    while (seguem > 0 && k < seguem && (p[1 + k] & 0xC0) == 0x80) c = c << 6 | (p[1 + k++] & 0x3F);
    static constexpr char32_t MENOR[] = {0, 0x80, 0x800, 0x10000};
    const bool valida = seguem > 0 && k == seguem && c >= MENOR[seguem] && c <= 0x10FFFF &&
                        !(c >= 0xD800 && c < 0xE000);
    if (!poe(valida ? c : U'\uFFFD')) return false;
    p += valida ? 1 + seguem : 1;
  }
}

}  // namespace lancador
