#include "servidor/qr/qr_svg.h"

namespace qr {
namespace {

constexpr int UNIDADES_POR_MODULO = 6;
constexpr int ZONA_DE_SILENCIO = 2;  // modules; the standard asks 4, the panel has room for 2

}  // namespace

std::string svg_do_simbolo(const SimboloQr& simbolo) {
  const int lado = simbolo.lado();
  const std::string medida = std::to_string((lado + 2 * ZONA_DE_SILENCIO) * UNIDADES_POR_MODULO);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + medida + "\" height=\"" +
                    medida + "\" viewBox=\"0 0 " + medida + " " + medida +
                    "\" shape-rendering=\"crispEdges\"><path fill=\"#000\" d=\"";
  // One rectangle per horizontal run of dark modules keeps the path short.
  for (int linha = 0; linha < lado; ++linha) {
    for (int coluna = 0; coluna < lado;) {
      if (!simbolo.escuro(linha, coluna)) {
        ++coluna;
        continue;
      }
      const int inicio = coluna;
      while (coluna < lado && simbolo.escuro(linha, coluna)) ++coluna;
      const int largura = (coluna - inicio) * UNIDADES_POR_MODULO;
      svg += "M" + std::to_string((inicio + ZONA_DE_SILENCIO) * UNIDADES_POR_MODULO) + " " +
             std::to_string((linha + ZONA_DE_SILENCIO) * UNIDADES_POR_MODULO) + "h" +
             std::to_string(largura) + "v" + std::to_string(UNIDADES_POR_MODULO) + "h-" +
             std::to_string(largura) + "z";
    }
  }
  svg += "\"/></svg>\n";
  return svg;
}

std::string qr_svg(std::string_view texto) { return svg_do_simbolo(codifica_qr(texto)); }

}  // namespace qr
