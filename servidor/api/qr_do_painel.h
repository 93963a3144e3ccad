// The panel's own QR code: the place that an address may carry, checked as a
// typed one, and the drawing of the code with the address it holds written
// under it, so that a person can also type it.
//
// Thread-safe (pure).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace servidor {

// The "lugar" of a query string (any other parameter ignored), percent-
// decoded ("+" a blank) and checked by confere_lugar: `lugar` gets it
// trimmed, "" when absent. Or the sentence for the user, for a bad
// percent-encoding too.
std::optional<std::string> lugar_da_consulta(std::string_view consulta, std::string& lugar);

// `svg_do_qr` (a document of qr_svg, square) over a band that shows
// `legenda`, the whole as wide as the longer of the two.
std::string com_legenda(std::string_view svg_do_qr, std::string_view legenda);

}  // namespace servidor
