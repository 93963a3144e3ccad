#include "servidor/partida/partida.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <system_error>

#include "plataforma/ascii.h"
#include "plataforma/navegador.h"
#include "plataforma/registro.h"
#include "plataforma/relogio.h"
#include "plataforma/soquete.h"
#include "servidor/rede/interfaces.h"

namespace servidor {
namespace {

constexpr double ESPERA_DO_PROBE = 1.0;
constexpr std::size_t MAX_RESPOSTA = 1 << 20;  // a state is a few kilobytes

// The Content-Length of a header block (the lines after the status line)
// into `valor`, none when absent; false when it is not a length.
bool comprimento(std::string_view cabeca, std::optional<std::size_t>& valor) {
  for (std::size_t i = cabeca.find("\r\n"); i != std::string_view::npos;) {
    const std::size_t fim = cabeca.find("\r\n", i + 2);
    const std::string_view linha =
        cabeca.substr(i + 2, fim == std::string_view::npos ? fim : fim - i - 2);
    i = fim;
    const std::size_t dois_pontos = linha.find(':');
    if (dois_pontos == std::string_view::npos ||
        !plataforma::iguais_sem_caixa(linha.substr(0, dois_pontos), "Content-Length"))
      continue;
    std::string_view v = linha.substr(dois_pontos + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    std::size_t n = 0;
    const auto [p, erro] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || erro != std::errc{} || p != v.data() + v.size()) return false;
    valor = n;
    return true;
  }
  return true;
}

}  // namespace

Veredito veredito_do_estado(std::string_view recebido, bool fechou) {
  const std::size_t fim_da_cabeca = recebido.find("\r\n\r\n");
  if (fim_da_cabeca == std::string_view::npos) return fechou ? Veredito::outro : Veredito::falta;
  const std::string_view cabeca = recebido.substr(0, fim_da_cabeca);
  const std::string_view status = cabeca.substr(0, cabeca.find("\r\n"));
  if (!(status.starts_with("HTTP/1.1 200") || status.starts_with("HTTP/1.0 200")) ||
      (status.size() > 12 && status[12] != ' '))
    return Veredito::outro;
  std::string_view corpo = recebido.substr(fim_da_cabeca + 4);
  std::optional<std::size_t> n;
  if (!comprimento(cabeca, n)) return Veredito::outro;
  if (n) {
    if (corpo.size() < *n) return fechou ? Veredito::outro : Veredito::falta;
    corpo = corpo.substr(0, *n);
  } else if (!fechou) {
    return Veredito::falta;  // the body runs to the close
  }
  const nlohmann::json estado = nlohmann::json::parse(corpo, nullptr, false);
  const bool nosso =
      estado.is_object() && estado.contains("servico") && estado["servico"] == "kestrom";
  return nosso ? Veredito::kestrom : Veredito::outro;
}

bool ja_no_ar(int porta) {
  if (porta < 1 || porta > 65535) return false;
  const double prazo = plataforma::monotonico() + ESPERA_DO_PROBE;
  try {
    plataforma::Soquete s = plataforma::Soquete::tcp();
    s.tempo_limite(ESPERA_DO_PROBE);
    s.conecta("127.0.0.1", static_cast<std::uint16_t>(porta));
    s.envia_tudo(plataforma::bytes_de("GET /api/estado HTTP/1.1\r\nHost: 127.0.0.1:" +
                                      std::to_string(porta) + "\r\nConnection: close\r\n\r\n"));
    std::string recebido;
    std::array<std::byte, 16384> bloco;
    const plataforma::Soquete* soquetes[] = {&s};
    for (;;) {
      const double resta = prazo - plataforma::monotonico();
      if (resta <= 0 || plataforma::prontos_para_ler(soquetes, resta).empty()) return false;
      const std::size_t n = s.recebe(bloco);
      recebido.append(reinterpret_cast<const char*>(bloco.data()), n);
      const Veredito v = veredito_do_estado(recebido, n == 0);
      if (v != Veredito::falta) return v == Veredito::kestrom;
      if (recebido.size() > MAX_RESPOSTA) return false;
    }
  } catch (const std::system_error&) {
    return false;
  }
}

std::string texto_das_portas(const Configuracao& c, std::string_view ip) {
  return "painel e medida em http://" + std::string(ip) + ":" + std::to_string(c.portaHttp) +
         " · eco UDP :" + std::to_string(c.portaEco) +
         " · fonte TCP :" + std::to_string(c.portaFonte) +
         " · retransmissor da perda UDP :" + std::to_string(c.turnPorta);
}

std::string texto_das_portas(const Configuracao& c) {
  std::string ip;
  try {
    ip = rede::ip_na_rede();
  } catch (const std::system_error&) {
    ip = "127.0.0.1";  // the only address that reaches the panel without a network
  }
  return texto_das_portas(c, ip);
}

namespace {

void abre_o_painel(plataforma::Entrega entrega) {
  const std::string url = "http://127.0.0.1:" + std::to_string(CFG.atual()->portaHttp) + "/";
  plataforma::abre_no_navegador(
      url,
      [url](const std::string& erro) {
        plataforma::registra("não consegui abrir o painel no navegador (" + url + "): " + erro);
      },
      entrega);
}

}  // namespace

void abre_painel() { abre_o_painel(plataforma::Entrega::em_segundo_plano); }

void abre_painel_antes_de_sair() { abre_o_painel(plataforma::Entrega::antes_de_sair); }

}  // namespace servidor
