#include "servidor/http/pedido.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "plataforma/ascii.h"

namespace servidor {
namespace {

using plataforma::iguais_sem_caixa;
constexpr auto branco = plataforma::branco_ascii;

std::vector<std::string_view> palavras(std::string_view linha) {
  std::vector<std::string_view> p;
  std::size_t i = 0;
  while (i < linha.size()) {
    while (i < linha.size() && branco(linha[i])) ++i;
    const std::size_t comeco = i;
    while (i < linha.size() && !branco(linha[i])) ++i;
    if (i > comeco) p.push_back(linha.substr(comeco, i - comeco));
  }
  return p;
}

std::string_view sem_fim_de_linha(std::string_view linha) {
  while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.remove_suffix(1);
  return linha;
}

// A field line without its line end: the LF and one CR before it. Any other
// CR is a bare one, which some readers take for a line end.
std::string_view sem_a_quebra(std::string_view linha) {
  if (!linha.empty() && linha.back() == '\n') linha.remove_suffix(1);
  if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
  return linha;
}

// One to ten decimal digits.
std::optional<std::uint64_t> numero_da_versao(std::string_view t) {
  if (t.empty() || t.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// tchar of RFC 9110, section 5.6.2: what a field name is made of.
bool caractere_de_token(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Without the optional whitespace (space and tab only) around a field value.
std::string_view sem_brancos_em_volta(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

// Content-Length is 1*DIGIT (RFC 9112, section 6.2): no sign, no list, no
// blank inside. Leading zeros are digits like any other: the value is
// limited, to what every reader of it here holds as a signed 64-bit number.
std::optional<std::uint64_t> comprimento(std::string_view t) {
  constexpr std::uint64_t MAXIMO = std::numeric_limits<std::int64_t>::max();
  if (t.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (MAXIMO - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

Leitura erro(int codigo, std::string mensagem, std::string explicacao = {}) {
  Leitura l;
  l.tipo = Leitura::Tipo::erro;
  l.erro = {codigo, std::move(mensagem), std::move(explicacao)};
  return l;
}

// "HTTP/<major>.<minor>"; false when it is not of that form.
bool versao(std::string_view palavra, Pedido& p) {
  constexpr std::string_view PREFIXO = "HTTP/";
  if (palavra.substr(0, PREFIXO.size()) != PREFIXO) return false;
  const std::string_view numero = palavra.substr(PREFIXO.size());
  const std::size_t ponto = numero.find('.');
  if (ponto == std::string_view::npos) return false;
  const auto ma = numero_da_versao(numero.substr(0, ponto));
  const auto me = numero_da_versao(numero.substr(ponto + 1));
  if (!ma || !me) return false;
  p.maior = *ma;
  p.menor = *me;
  return true;
}

}  // namespace

void Cabecalhos::acrescenta(std::string nome, std::string valor) {
  _campos.emplace_back(std::move(nome), std::move(valor));
}

std::optional<std::string_view> Cabecalhos::primeiro(std::string_view nome) const {
  for (const auto& [n, v] : _campos)
    if (iguais_sem_caixa(n, nome)) return v;
  return std::nullopt;
}

std::size_t Cabecalhos::quantos(std::string_view nome) const {
  return static_cast<std::size_t>(std::count_if(_campos.begin(), _campos.end(), [&](const auto& c) {
    return iguais_sem_caixa(c.first, nome);
  }));
}

bool Cabecalhos::valores_iguais(std::string_view nome) const {
  std::optional<std::string_view> visto;
  for (const auto& [n, v] : _campos) {
    if (!iguais_sem_caixa(n, nome)) continue;
    const std::string_view aparado = plataforma::apara_ascii(v);
    if (visto && *visto != aparado) return false;
    visto = aparado;
  }
  return true;
}

bool Cabecalhos::tem_token(std::string_view nome, std::string_view token) const {
  for (const auto& [n, v] : _campos) {
    if (!iguais_sem_caixa(n, nome)) continue;
    std::string_view resto = v;
    while (!resto.empty()) {
      const std::size_t virgula = resto.find(',');
      if (iguais_sem_caixa(plataforma::apara_ascii(resto.substr(0, virgula)), token)) return true;
      resto = virgula == std::string_view::npos ? std::string_view{} : resto.substr(virgula + 1);
    }
  }
  return false;
}

std::optional<std::string> Cabecalhos::lista(std::string_view nome) const {
  std::optional<std::string> l;
  for (const auto& [n, v] : _campos) {
    if (!iguais_sem_caixa(n, nome)) continue;
    l = l ? *l + ", " + v : v;
  }
  return l;
}

std::string entre_aspas(std::string_view texto) {
  std::string s = "'";
  for (unsigned char c : texto) {
    if (c == '\\' || c == '\'') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c == '\t') {
      s += "\\t";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\n') {
      s += "\\n";
    } else if (c < 0x20 || (c >= 0x7f && c <= 0xa0)) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      s += hex;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "'";
}

Leitura le_pedido(Leitor& leitor) {
  std::string linha;
  switch (leitor.le_linha(MAX_LINHA, linha)) {
    case Leitor::Linha::fim:
      return {};
    case Leitor::Linha::longa:
      return erro(414, "URI Too Long");
    case Leitor::Linha::completa:
      break;
  }
  const std::string_view pedido_em_texto = sem_fim_de_linha(linha);
  const std::vector<std::string_view> p = palavras(pedido_em_texto);
  if (p.empty()) return {};

  Leitura l;
  l.tipo = Leitura::Tipo::pedido;
  Pedido& pedido = l.pedido;
  if (p.size() == 3) {
    if (!versao(p[2], pedido)) return erro(400, "Bad request version (" + entre_aspas(p[2]) + ")");
    if (pedido.pelo_menos(2, 0))
      return erro(505, "Invalid HTTP version (" + std::to_string(pedido.maior) + "." +
                           std::to_string(pedido.menor) + ")");
  } else if (p.size() != 2) {
    return erro(400, "Bad request syntax (" + entre_aspas(pedido_em_texto) + ")");
  }
  pedido.metodo = p[0];
  pedido.alvo = p[1];
  if (p.size() == 2) {
    // HTTP/0.9: a GET with no header block.
    if (pedido.metodo != "GET")
      return erro(400, "Bad HTTP/0.9 request type (" + entre_aspas(p[0]) + ")");
    pedido.maior = 0;
    pedido.menor = 9;
    return l;
  }

  for (std::size_t lidas = 1;; ++lidas) {
    const Leitor::Linha r = leitor.le_linha(MAX_LINHA, linha);
    if (r == Leitor::Linha::longa)
      return erro(431, "Line too long", "got more than 65536 bytes when reading header line");
    if (lidas > MAX_CABECALHOS) return erro(431, "Too many headers", "got more than 100 headers");
    if (r == Leitor::Linha::fim || linha == "\r\n" || linha == "\n") break;
    const std::string_view campo = sem_a_quebra(linha);
    // Lines that a proxy in front could read as other fields than we do
    // (RFC 9112, sections 2.2, 5.1 and 5.2; RFC 9110, section 5.5) are
    // refused, never guessed at.
    if (campo.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos)
      return erro(400, "Bare CR or NUL in a header line (" + entre_aspas(campo) + ")");
    if (!campo.empty() && (campo.front() == ' ' || campo.front() == '\t'))
      return erro(400, "Obsolete line folding (" + entre_aspas(campo) + ")");
    const std::size_t dois_pontos = campo.find(':');
    if (dois_pontos == std::string_view::npos)
      return erro(400, "Header line without a colon (" + entre_aspas(campo) + ")");
    const std::string_view nome = campo.substr(0, dois_pontos);
    if (!nome.empty() && (nome.back() == ' ' || nome.back() == '\t'))
      return erro(400, "Whitespace before the colon (" + entre_aspas(nome) + ")");
    if (nome.empty() || !std::all_of(nome.begin(), nome.end(), caractere_de_token))
      return erro(400, "Bad header name (" + entre_aspas(nome) + ")");
    std::string_view valor = campo.substr(dois_pontos + 1);
    while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t'))
      valor.remove_prefix(1);
    if (iguais_sem_caixa(nome, "Content-Length")) {
      const std::string_view numero = sem_brancos_em_volta(valor);
      // An empty value announces no body, as no value at all does.
      if (!numero.empty() && !comprimento(numero))
        return erro(400, "Bad Content-Length (" + entre_aspas(valor) + ")");
    }
    pedido.cabecalhos.acrescenta(std::string(nome), std::string(valor));
  }
  // Two lengths leave the body's end to whoever reads which (RFC 9112, 6.3).
  if (!pedido.cabecalhos.valores_iguais("Content-Length"))
    return erro(400, "Differing Content-Length values");
  if (const auto texto = pedido.cabecalhos.primeiro("Content-Length"))
    pedido.comprimento = comprimento(sem_brancos_em_volta(*texto));
  return l;
}

}  // namespace servidor
