// Paths to and from the program's UTF-8 text. std::filesystem reads a plain
// std::string in the system's narrow code page on Windows, not as UTF-8, so
// every path made from text, and every path shown as text, goes through here.
//
// Pure functions, thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace plataforma {

std::filesystem::path caminho(std::string_view utf8);
std::string texto_do_caminho(const std::filesystem::path& p);

}  // namespace plataforma
