// An IPv4 transport address: dotted text and port. Codecs that name
// addresses use it without the socket layer.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace plataforma {

struct Transporte {
  std::string ip;
  std::uint16_t porta = 0;
  bool operator==(const Transporte&) const = default;
  auto operator<=>(const Transporte&) const = default;
};

}  // namespace plataforma
