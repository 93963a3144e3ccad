// UTF-8, the program's text everywhere inside, and UTF-16, what the Windows
// calls take: the one conversion between them. A byte or unit sequence that
// is not valid text becomes U+FFFD, so that a name the system hands over
// never stops the program.
//
// Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace plataforma {

std::u16string utf16_de(std::string_view utf8);
std::string utf8_de(std::u16string_view utf16);

#ifdef _WIN32
// wchar_t is the UTF-16 unit on Windows.
std::wstring largo(std::string_view utf8);
std::string estreito(std::wstring_view utf16);
#endif

}  // namespace plataforma
