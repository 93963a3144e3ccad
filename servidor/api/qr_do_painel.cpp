#include "servidor/api/qr_do_painel.h"

#include <algorithm>

#include "servidor/api/medicao.h"

namespace servidor {
namespace {

constexpr std::string_view PARAMETRO = "lugar=";
constexpr int LETRA = 14;        // the caption's font size, in the code's units
constexpr double LARGURA = 0.6;  // of a monospace letter, in font sizes
constexpr int MARGEM = 6;

int hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The whole value or nothing: a "%" without two hex digits is no address
// a browser wrote.
std::optional<std::string> decodificado(std::string_view t) {
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '+') {
      s += ' ';
    } else if (t[i] != '%') {
      s += t[i];
    } else if (i + 2 < t.size() && hexa(t[i + 1]) >= 0 && hexa(t[i + 2]) >= 0) {
      s += static_cast<char>(hexa(t[i + 1]) * 16 + hexa(t[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return s;
}

std::string escapa_xml(std::string_view t) {
  std::string s;
  for (const char c : t) {
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&quot;";
        break;
      default:
        s += c;
    }
  }
  return s;
}

// The side of a qr_svg document, from its width attribute.
int lado_de(std::string_view svg) {
  constexpr std::string_view W = "width=\"";
  const std::size_t i = svg.find(W);
  if (i == std::string_view::npos) return 0;
  int n = 0;
  for (std::size_t k = i + W.size(); k < svg.size() && svg[k] >= '0' && svg[k] <= '9'; ++k)
    n = n * 10 + (svg[k] - '0');
  return n;
}

}  // namespace

std::optional<std::string> lugar_da_consulta(std::string_view consulta, std::string& lugar) {
  lugar.clear();
  while (!consulta.empty()) {
    const std::size_t e = consulta.find('&');
    const std::string_view par = consulta.substr(0, e);
    consulta = e == std::string_view::npos ? std::string_view{} : consulta.substr(e + 1);
    if (!par.starts_with(PARAMETRO)) continue;
    const std::optional<std::string> valor = decodificado(par.substr(PARAMETRO.size()));
    if (!valor) return "lugar mal codificado no endereço: cada % vem com dois dígitos hexadecimais";
    return confere_lugar(*valor, lugar);
  }
  return std::nullopt;
}

std::string com_legenda(std::string_view svg_do_qr, std::string_view legenda) {
  const int lado = lado_de(svg_do_qr);
  // Every character of an address is one letter wide.
  const int texto = static_cast<int>(static_cast<double>(legenda.size()) * LETRA * LARGURA) + 1;
  const int largura = std::max(lado, texto + 2 * MARGEM);
  const int altura = lado + LETRA + 2 * MARGEM;
  const std::string w = std::to_string(largura), h = std::to_string(altura);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                    "\" viewBox=\"0 0 " + w + " " + h + "\"><svg x=\"" +
                    std::to_string((largura - lado) / 2) + "\" y=\"0\"";
  std::string_view interno = svg_do_qr;
  interno.remove_prefix(std::min(interno.size(), std::string_view("<svg").size()));
  while (!interno.empty() && interno.back() == '\n') interno.remove_suffix(1);
  svg += interno;
  svg += "<text x=\"" + std::to_string(largura / 2) + "\" y=\"" +
         std::to_string(lado + MARGEM + LETRA - 3) + "\" font-family=\"monospace\" font-size=\"" +
         std::to_string(LETRA) + "\" text-anchor=\"middle\" fill=\"#000\">" + escapa_xml(legenda) +
         "</text></svg>\n";
  return svg;
}

}  // namespace servidor
