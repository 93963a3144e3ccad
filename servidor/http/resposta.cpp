#include "servidor/http/resposta.h"

#include <cstdio>

#include "plataforma/relogio.h"

namespace servidor {
namespace {

struct Codigo {
  int codigo;
  std::string_view frase;
  std::string_view explicacao;
};

constexpr Codigo CODIGOS[] = {
    {100, "Continue", ""},
    {200, "OK", ""},
    {204, "No Content", ""},
    {400, "Bad Request", "Bad request syntax or unsupported method"},
    {403, "Forbidden", ""},
    {404, "Not Found", "Nothing matches the given URI"},
    {413, "Payload Too Large", "Request body is too large"},
    {414, "URI Too Long", "URI is too long"},
    {421, "Misdirected Request", ""},
    {431, "Request Header Fields Too Large", ""},
    {500, "Internal Server Error", "Server could not complete the request"},
    {501, "Not Implemented", "Server does not support this operation"},
    {505, "HTTP Version Not Supported", "Cannot fulfill request"},
};

const Codigo* busca(int codigo) {
  for (const Codigo& c : CODIGOS)
    if (c.codigo == codigo) return &c;
  return nullptr;
}

// HTML text, escaped for &, < and >.
std::string escapa_html(std::string_view t) {
  std::string s;
  for (char c : t) {
    if (c == '&')
      s += "&amp;";
    else if (c == '<')
      s += "&lt;";
    else if (c == '>')
      s += "&gt;";
    else
      s += c;
  }
  return s;
}

// The error texts quote request bytes taken one byte per character, as
// Latin-1; the page is UTF-8.
std::string latin1_para_utf8(std::string_view t) {
  std::string s;
  for (unsigned char c : t) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else {
      s += static_cast<char>(0xc0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return s;
}

}  // namespace

std::string_view frase_padrao(int codigo) {
  const Codigo* c = busca(codigo);
  return c ? c->frase : "";
}

std::string_view explicacao_padrao(int codigo) {
  const Codigo* c = busca(codigo);
  return c ? c->explicacao : "";
}

std::string data_http(double segundos_unix) {
  static constexpr const char* DIAS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MESES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm u = plataforma::utc(segundos_unix);
  char texto[40];
  std::snprintf(texto, sizeof texto, "%s, %02d %s %04d %02d:%02d:%02d GMT", DIAS[u.tm_wday],
                u.tm_mday, MESES[u.tm_mon], u.tm_year + 1900, u.tm_hour, u.tm_min, u.tm_sec);
  return texto;
}

std::string inicio_da_resposta(int codigo, std::string_view frase) {
  std::string s = "HTTP/1.1 " + std::to_string(codigo) + " ";
  s += frase;
  s += "\r\nServer: ";
  s += BANNER;
  s += "\r\nDate: " + data_http(plataforma::agora()) + "\r\n";
  return s;
}

std::string duracao_em_ms(double segundos) {
  double ms = segundos * 1000.0;
  if (ms < 0.02) ms = 0.02;
  char texto[32];
  std::snprintf(texto, sizeof texto, "%.2f", ms);
  return texto;
}

std::string resposta_de_erro(int codigo, std::string_view mensagem, std::string_view explicacao,
                             bool sem_corpo) {
  if (mensagem.empty()) mensagem = frase_padrao(codigo);
  if (explicacao.empty()) explicacao = explicacao_padrao(codigo);
  std::string r = inicio_da_resposta(codigo, mensagem) + "Connection: close\r\n";
  if (codigo < 200 || codigo == 204 || codigo == 205 || codigo == 304) return r + "\r\n";

  const std::string n = std::to_string(codigo);
  const std::string pagina =
      "<!DOCTYPE HTML>\n"
      "<html lang=\"en\">\n"
      "    <head>\n"
      "        <meta charset=\"utf-8\">\n"
      "        <title>Error response</title>\n"
      "    </head>\n"
      "    <body>\n"
      "        <h1>Error response</h1>\n"
      "        <p>Error code: " +
      n +
      "</p>\n"
      "        <p>Message: " +
      escapa_html(latin1_para_utf8(mensagem)) +
      ".</p>\n"
      "        <p>Error code explanation: " +
      n + " - " + escapa_html(latin1_para_utf8(explicacao)) +
      ".</p>\n"
      "    </body>\n"
      "</html>\n";
  r += "Content-Type: text/html;charset=utf-8\r\nContent-Length: " + std::to_string(pagina.size()) +
       "\r\n\r\n";
  return sem_corpo ? r : r + pagina;
}

}  // namespace servidor
