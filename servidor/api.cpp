// The routes of the panel and of the JSON API, beside the measurement
// contract of medida.cpp: the panel and engine files, the live state, the
// server code and its QR image, the relay's credentials, the configuration
// change and the shutdown.
#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "plataforma/arquivos.h"
#include "plataforma/sistema.h"
#include "servidor/anuncio.h"
#include "servidor/canais/eco.h"
#include "servidor/canais/retransmissor.h"
#include "servidor/config/arquivo_de_config.h"
#include "servidor/config/identidade.h"
#include "servidor/config/json_texto.h"
#include "servidor/config/pasta_de_dados.h"
#include "servidor/estatistica.h"
#include "servidor/http/alvo.h"
#include "servidor/laco.h"
#include "servidor/medida.h"
#include "servidor/rede/endereco.h"
#include "servidor/rede/interfaces.h"
#include "servidor/rede/ipv4.h"
#include "servidor/rede/qr_svg.h"
#include "servidor/servicos.h"
#include "servidor/triagem.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view TIPO_JSON = "application/json; charset=utf-8";

// The delays that let an answer reach its client before the services close.
constexpr double ATRASO_DA_REABERTURA = 0.6;
constexpr double ATRASO_DO_DESLIGAMENTO = 0.3;

// A configuration body is a few dozen bytes; none is kept beyond this.
constexpr std::int64_t MAX_CORPO_DA_CONFIG = 65536;

const char* const SO_PELA_REDE_LOCAL = "só se altera a configuração pela rede local";
const char* const SO_PELO_PAINEL = "só se desliga o servidor pelo próprio painel, na rede local";
const char* const SEM_RETRANSMISSOR = "retransmissor da perda indisponível";
const char* const CORPO_NAO_E_JSON = "corpo não é JSON";

// Configuration changes run one at a time, from the merge to the replacement.
std::mutex trava_da_config;

Json opcional(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json opcional(const std::optional<int>& v) { return v ? Json(*v) : Json(nullptr); }
Json opcional(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

std::string ip_de_saida() {
  try {
    return rede::ip_na_rede();
  } catch (const std::system_error&) {
    return "127.0.0.1";  // no route at all: the one address that still reaches this computer
  }
}

// The ports a change probes, in probe order, with the form of their probe.
struct PortaProvada {
  const char* chave;
  int Configuracao::*campo;
  bool udp;
};
constexpr PortaProvada PORTAS_PROVADAS[] = {
    {"portaHttp", &Configuracao::portaHttp, false},
    {"portaEco", &Configuracao::portaEco, true},
    {"portaFonte", &Configuracao::portaFonte, false},
    {"turnPorta", &Configuracao::turnPorta, true},
};

bool reabre_com(const Configuracao& nova, const Configuracao& em_vigor) {
  return nova.nome != em_vigor.nome || nova.portaHttp != em_vigor.portaHttp ||
         nova.portaEco != em_vigor.portaEco || nova.portaFonte != em_vigor.portaFonte ||
         nova.turnPorta != em_vigor.turnPorta;
}

}  // namespace

bool Medida::_rota_da_api() {
  const std::string& m = _pedido.metodo;
  const std::string& c = _caminho;
  if (m == "GET") {
    if (c == "/" || c == "/painel")
      return _arquivo("painel.html", "text/html; charset=utf-8"), true;
    if (c == "/motor/speedtest.js")
      return _arquivo("motor/speedtest.js", "text/javascript; charset=utf-8"), true;
    if (c == "/api/estado") return _json(200, _estado()), true;
    if (c == "/api/codigo") return _json(200, Json{{"texto", _codigo()}}), true;
    if (c == "/api/qr.svg") return _qr(), true;
    if (c == "/api/turn") return _turn(), true;
  } else if (m == "PUT" && c == "/api/config") {
    return _config(), true;
  } else if (m == "DELETE" && c == "/api/servidor") {
    return _desliga(), true;
  }
  return false;
}

void Medida::_json(int codigo, const nlohmann::ordered_json& valor) {
  _responde(codigo, json_texto(valor), TIPO_JSON);
}

// Read at each request, so that a changed file is served at once.
void Medida::_arquivo(const std::string& nome, std::string_view tipo) {
  std::string conteudo;
  try {
    conteudo = plataforma::le_arquivo(pasta_do_programa() / nome);
  } catch (const std::system_error& e) {
    return _erro(500, "nao consegui ler " + nome + ": " + e.code().message());
  }
  _responde(200, conteudo, tipo);
}

nlohmann::ordered_json Medida::_estado() const {
  const auto c = CFG.atual();
  const rede::Anunciante& anuncio = ANUNCIO();
  Json enderecos = Json::array();
  for (const std::string& ip : rede::enderecos_privados()) {
    Json e = Json::object();
    e["ip"] = ip;
    e["cabo"] = opcional(rede::cabo_de(ip));
    e["virtual"] = opcional(rede::virtual_de(ip));
    enderecos.push_back(std::move(e));
  }
  const rede::TextoDaBandeja bandeja = texto_da_bandeja();
  Json eco = Json::array();
  if (_canais.eco) eco = _canais.eco->enderecos();
  Json retransmissor = Json::object();
  retransmissor["enderecos"] = Json::array();
  retransmissor["alocacoes"] = 0;
  if (_canais.retransmissor) {
    retransmissor["enderecos"] = _canais.retransmissor->enderecos();
    retransmissor["alocacoes"] = _canais.retransmissor->numero_de_alocacoes();
  }
  Json estado = Json::object();
  estado["servico"] = "kestrom";
  estado["versao"] = VERSAO;
  estado["anunciado"] = anuncio.anunciado();
  estado["nomeAnunciado"] = opcional(anuncio.nome_anunciado());
  estado["enderecoAnunciado"] = opcional(rede::endereco_anunciado());
  estado["cabo"] = opcional(rede::cabo_de(_conexao.local().ip));
  estado["enderecos"] = std::move(enderecos);
  estado["eco"] = std::move(eco);
  estado["retransmissor"] = std::move(retransmissor);
  estado["bandeja"] = Json::object();
  estado["bandeja"]["nome"] = bandeja.nome;
  estado["bandeja"]["estado"] = bandeja.estado;
  estado["gravavel"] = GRAVAVEL.load();
  estado["config"] = para_json(*c);
  estado["ip"] = ip_de_saida();
  estado["pid"] = plataforma::id_do_processo();
  Json retrato = EST.retrato();
  for (auto& [chave, valor] : retrato.items()) estado[chave] = std::move(valor);
  return estado;
}

std::string Medida::_codigo() const {
  const auto c = CFG.atual();
  return rede::texto_do_codigo(rede::endereco_anunciado().value_or("127.0.0.1"), c->portaHttp,
                               c->portaEco, ANUNCIO().nome_anunciado().value_or(c->nome));
}

void Medida::_qr() {
  std::string svg;
  try {
    svg = rede::qr_svg(_codigo());
  } catch (const std::length_error&) {
    return _erro(404);  // a name edited by hand past what any symbol holds
  }
  _responde(200, svg, "image/svg+xml");
}

void Medida::_turn() {
  const std::string local = _conexao.local().ip;
  std::optional<std::string> endereco = local;
  if (const auto ip = rede::ipv4_de(local); ip && rede::loopback(*ip)) {
    // The relay never listens on loopback: the panel opened on this very
    // computer gets the outgoing address.
    try {
      endereco = rede::ip_na_rede();
    } catch (const std::system_error&) {
      endereco.reset();
    }
  }
  const auto escutas =
      _canais.retransmissor ? _canais.retransmissor->enderecos() : std::vector<std::string>{};
  if (!rede::rede_local(_cliente.ip) || !endereco ||
      std::find(escutas.begin(), escutas.end(), *endereco) == escutas.end())
    return _json(404, {{"erro", SEM_RETRANSMISSOR}});
  _json(200, {{"uri", *endereco + ":" + std::to_string(CFG.atual()->turnPorta)},
              {"usuario", canais::TURN_USUARIO},
              {"senha", canais::TURN_SENHA}});
}

void Medida::_config() {
  if (!rede::rede_local(_cliente.ip)) {
    _json(403, {{"erro", SO_PELA_REDE_LOCAL}});
    _fecha = true;  // the body stays unread
    return;
  }
  // The body goes by Content-Length alone; after a transfer coding nothing
  // that follows can be taken for a new request.
  if (_pedido.cabecalhos.primeiro("Transfer-Encoding")) _fecha = true;
  std::int64_t tamanho = 0;
  if (const auto texto = _pedido.cabecalhos.primeiro("Content-Length")) {
    const std::optional<std::int64_t> n = inteiro_decimal(*texto);
    if (!n || *n < 0) {
      _json(400, {{"erro", CORPO_NAO_E_JSON}});
      _fecha = true;
      return;
    }
    tamanho = *n;
  }
  if (tamanho > MAX_CORPO_DA_CONFIG) return _erro(413);
  std::string corpo;
  if (!_leitor.le_exatos(static_cast<std::size_t>(tamanho), corpo)) {
    _fecha = true;  // the client left mid-body
    return;
  }
  Json novo = corpo.empty() ? Json::object() : Json::parse(corpo, nullptr, false);
  if (novo.is_discarded()) return _json(400, {{"erro", CORPO_NAO_E_JSON}});
  if (!novo.is_object()) novo = Json::object();

  const auto [codigo, resposta, reinicia] = _muda_config(novo);
  _json(codigo, resposta);
  if (reinicia) LACO().pede_depois(Acao::reabre, ATRASO_DA_REABERTURA);
}

// Steps 3 to 7 of a change, under the one lock; the answer is sent after it.
Medida::Mudanca Medida::_muda_config(const nlohmann::ordered_json& novo) {
  std::lock_guard<std::mutex> uma_por_vez(trava_da_config);
  Configuracao guardada;
  try {
    guardada = carrega_config();
  } catch (const ErroDeConfig& e) {
    return {500, {{"erro", e.what()}}, false};
  }
  const Validacao v = valida(novo, guardada);
  if (const auto* erro = std::get_if<std::string>(&v)) return {400, {{"erro", *erro}}, false};
  const Configuracao& nova = std::get<Configuracao>(v);
  const auto em_vigor = CFG.atual();

  std::string ocupadas;
  for (const PortaProvada& p : PORTAS_PROVADAS) {
    const int porta = nova.*p.campo;
    if (porta == (*em_vigor).*p.campo) continue;  // this server holds it
    if (pode_abrir(porta, p.udp)) continue;
    ocupadas += (ocupadas.empty() ? "" : ", ") + std::string(p.chave) + " " + std::to_string(porta);
  }
  if (!ocupadas.empty())
    return {400, {{"erro", "porta em uso por outro programa: " + ocupadas}}, false};

  const bool reinicia = reabre_com(nova, *em_vigor);
  const bool gravado = grava_config(nova);
  CFG.troca(nova);
  return {
      200, {{"config", para_json(nova)}, {"reinicia", reinicia}, {"gravado", gravado}}, reinicia};
}

void Medida::_desliga() {
  const std::optional<std::string_view> host = _pedido.cabecalhos.primeiro("Host");
  if (!rede::rede_local(_cliente.ip) || !host ||
      !mesma_origem(_pedido.cabecalhos.primeiro("Origin"), *host)) {
    _json(403, {{"erro", SO_PELO_PAINEL}});
    _fecha = true;
    return;
  }
  _fecha = true;  // the server is going away; nothing more is read here
  _json(200, {{"desligando", true}});
  LACO().pede_depois(Acao::desliga, ATRASO_DO_DESLIGAMENTO);
}

}  // namespace servidor
