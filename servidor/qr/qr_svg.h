// The server code's QR Code as an SVG image: 6 units a module, a quiet zone
// of 2 modules, dark modules black, everything else transparent.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "servidor/qr/qr.h"

namespace qr {

// The UTF-8 bytes of the document, without XML declaration, ending in a line
// feed.
std::string svg_do_simbolo(const SimboloQr& simbolo);

// The text encoded by codifica_qr and drawn; throws std::length_error when
// the text is too long for any version.
std::string qr_svg(std::string_view texto);

}  // namespace qr
