#include "plataforma/utf16.h"

#include <cstdint>

namespace plataforma {
namespace {

constexpr char32_t SUBSTITUTO = 0xFFFD;

// The next code point of `t` from `i`, advancing `i`; an invalid sequence
// (stray continuation, overlong form, surrogate, beyond U+10FFFF, cut short)
// gives U+FFFD and advances past its first byte only.
char32_t proximo(std::string_view t, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(t[i++]);
  if (b0 < 0x80) return b0;
  int resto;
  char32_t c, minimo;
  if ((b0 & 0xE0) == 0xC0) {
    resto = 1, c = b0 & 0x1F, minimo = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    resto = 2, c = b0 & 0x0F, minimo = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    resto = 3, c = b0 & 0x07, minimo = 0x10000;
  } else {
    return SUBSTITUTO;
  }
  std::size_t j = i;
  for (int k = 0; k < resto; ++k, ++j) {
    if (j >= t.size() || (static_cast<unsigned char>(t[j]) & 0xC0) != 0x80) return SUBSTITUTO;
    c = (c << 6) | (static_cast<unsigned char>(t[j]) & 0x3F);
  }
  if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return SUBSTITUTO;
  i = j;
  return c;
}

}  // namespace

std::u16string utf16_de(std::string_view utf8) {
  std::u16string saida;
  saida.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = proximo(utf8, i);
    if (c < 0x10000) {
      saida.push_back(static_cast<char16_t>(c));
    } else {
      saida.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      saida.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return saida;
}

std::string utf8_de(std::u16string_view utf16) {
  std::string saida;
  saida.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = SUBSTITUTO;  // a surrogate without its pair
    }
    if (c < 0x80) {
      saida.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      saida.push_back(static_cast<char>(0xC0 | (c >> 6)));
      saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      saida.push_back(static_cast<char>(0xE0 | (c >> 12)));
      saida.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      saida.push_back(static_cast<char>(0xF0 | (c >> 18)));
      saida.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      saida.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      saida.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return saida;
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::wstring largo(std::string_view utf8) {
  const std::u16string u = utf16_de(utf8);
  return {u.begin(), u.end()};
}

std::string estreito(std::wstring_view utf16) {
  return utf8_de(std::u16string(utf16.begin(), utf16.end()));
}
#endif

}  // namespace plataforma
