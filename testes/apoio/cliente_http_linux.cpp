#include "apoio/cliente_http.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "apoio/rede_de_teste.h"

namespace teste {
namespace {

bool iguais(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> Resposta::cabecalho(std::string_view nome) const {
  for (const auto& [n, v] : cabecalhos)
    if (iguais(n, nome)) return v;
  return std::nullopt;
}

std::vector<std::string> Resposta::nomes() const {
  std::vector<std::string> n;
  for (const auto& c : cabecalhos) n.push_back(c.first);
  return n;
}

ClienteHttp::ClienteHttp(std::uint16_t porta, const std::string& ip, const std::string& ns,
                         const std::string& origem)
    : _host(ip + ":" + std::to_string(porta)) {
  if (ns.empty()) {
    _s = plataforma::Soquete::tcp();
  } else {
    DentroDe dentro(ns);  // a socket stays in the namespace it was made in
    _s = plataforma::Soquete::tcp();
  }
  if (!origem.empty()) _s.liga(origem, 0);
  _s.conecta(ip, porta);
}

void ClienteHttp::envia(std::string_view bytes) {
  std::string texto(bytes);
  constexpr std::string_view MARCA = "{host}";
  for (std::size_t i = 0; (i = texto.find(MARCA, i)) != std::string::npos; i += _host.size())
    texto.replace(i, MARCA.size(), _host);
  _s.envia_tudo(plataforma::bytes_de(texto));
}

bool ClienteHttp::_enche(double segundos) {
  const plataforma::Soquete* so[] = {&_s};
  if (plataforma::prontos_para_ler(so, segundos).empty()) return false;
  char b[65536];
  std::size_t n;
  try {
    n = _s.recebe(std::as_writable_bytes(std::span(b)));
  } catch (const std::system_error&) {
    return false;  // a reset counts as closed
  }
  _buffer.append(b, n);
  return n > 0;
}

Resposta ClienteHttp::le_resposta(bool sem_corpo) {
  std::size_t fim;
  while ((fim = _buffer.find("\r\n\r\n")) == std::string::npos)
    if (!_enche(10)) throw std::runtime_error("a conexão terminou antes da resposta: " + _buffer);
  const std::string cabeca = _buffer.substr(0, fim);
  _buffer.erase(0, fim + 4);

  Resposta r;
  std::size_t comeco = 0;
  for (bool primeira = true; comeco <= cabeca.size(); primeira = false) {
    std::size_t quebra = cabeca.find("\r\n", comeco);
    if (quebra == std::string::npos) quebra = cabeca.size();
    const std::string linha = cabeca.substr(comeco, quebra - comeco);
    comeco = quebra + 2;
    if (primeira) {
      // "HTTP/1.1 200 OK"
      r.codigo = std::stoi(linha.substr(9, 3));
      r.frase = linha.size() > 13 ? linha.substr(13) : "";
      continue;
    }
    const std::size_t dp = linha.find(": ");
    r.cabecalhos.emplace_back(linha.substr(0, dp),
                              dp == std::string::npos ? "" : linha.substr(dp + 2));
  }
  if (sem_corpo || r.codigo < 200 || r.codigo == 204) return r;
  const std::size_t tamanho = std::stoul(r.cabecalho("Content-Length").value_or("0"));
  while (_buffer.size() < tamanho)
    if (!_enche(10)) throw std::runtime_error("corpo incompleto");
  r.corpo = _buffer.substr(0, tamanho);
  _buffer.erase(0, tamanho);
  return r;
}

std::string ClienteHttp::le_ate_fechar(double segundos) {
  while (_enche(segundos)) {
  }
  return std::exchange(_buffer, {});
}

bool ClienteHttp::fechou(double segundos) {
  const std::size_t antes = _buffer.size();
  const plataforma::Soquete* so[] = {&_s};
  if (plataforma::prontos_para_ler(so, segundos).empty()) return false;
  return !_enche(0) && _buffer.size() == antes;
}

bool ClienteHttp::em_silencio(double segundos) {
  const plataforma::Soquete* so[] = {&_s};
  return _buffer.empty() && plataforma::prontos_para_ler(so, segundos).empty();
}

std::uint16_t porta_livre_tcp() {
  plataforma::Soquete s = plataforma::Soquete::tcp();
  s.liga("127.0.0.1", 0);
  return s.local().porta;
}

}  // namespace teste
