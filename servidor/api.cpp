// The routes of the panel and of the JSON API, beside the measurement
// contract of medida.cpp: the panel, its modules and the engine file, the live state, the
// server code and its QR image, the relay's credentials, the configuration
// change, the shutdown, the measurement history, the panel's own QR code,
// the report's notes and whether any other device reached the server. Each reads what its answer
// needs and leaves the answer's logic to servidor/api/; a new route is a row of ROTAS.
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "plataforma/arquivos.h"
#include "plataforma/firewall.h"
#include "plataforma/perene.h"
#include "plataforma/sistema.h"
#include "servidor/anuncio.h"
#include "servidor/api/acompanhamento.h"
#include "servidor/api/alcance.h"
#include "servidor/api/estado.h"
#include "servidor/api/historico.h"
#include "servidor/api/medicao.h"
#include "servidor/api/medidas.h"
#include "servidor/api/mudanca.h"
#include "servidor/api/notas.h"
#include "servidor/api/qr_do_painel.h"
#include "servidor/canais/eco.h"
#include "servidor/canais/retransmissor.h"
#include "servidor/config/arquivo_de_config.h"
#include "servidor/config/identidade.h"
#include "servidor/config/json_texto.h"
#include "servidor/config/pasta_de_dados.h"
#include "servidor/estatistica.h"
#include "servidor/http/alvo.h"
#include "servidor/http/resposta.h"
#include "servidor/laco.h"
#include "servidor/medida.h"
#include "servidor/portas.h"
#include "servidor/qr/qr_svg.h"
#include "servidor/rede/endereco.h"
#include "servidor/rede/interfaces.h"
#include "servidor/rede/ipv4.h"
#include "servidor/triagem.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view TIPO_JSON = "application/json; charset=utf-8";
constexpr std::string_view TIPO_JS = "text/javascript; charset=utf-8";
constexpr std::string_view PREFIXO_DOS_MODULOS = "/painel/";

// A module's name: lower-case letters, digits and underscores, then ".js".
bool nome_de_modulo(std::string_view nome) {
  constexpr std::string_view SUFIXO = ".js";
  if (nome.size() <= SUFIXO.size() || !nome.ends_with(SUFIXO)) return false;
  nome.remove_suffix(SUFIXO.size());
  return std::all_of(nome.begin(), nome.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// The delays that let an answer reach its client before the services close.
constexpr double ATRASO_DA_REABERTURA = 0.6;
constexpr double ATRASO_DO_DESLIGAMENTO = 0.3;

// A configuration body is a few dozen bytes; none is kept beyond this.
constexpr std::uint64_t MAX_CORPO_DA_CONFIG = 65536;

const char* const SO_PELA_REDE_LOCAL = "só se altera a configuração pela rede local";
const char* const SO_PELO_PAINEL = "só se desliga o servidor pelo próprio painel, na rede local";
const char* const CORPO_GRANDE_DEMAIS = "corpo grande demais: a configuração cabe em 64 KiB";
const char* const SEM_RETRANSMISSOR = "retransmissor da perda indisponível";
const char* const SEM_ENDERECO_NA_REDE =
    "este computador não está em nenhuma rede: não há endereço para o celular abrir";

// Configuration changes run one at a time, from the merge to the replacement.
std::mutex trava_da_config;

std::string ip_de_saida() {
  try {
    return rede::ip_na_rede();
  } catch (const std::system_error&) {
    return "127.0.0.1";  // no route at all: the one address that still reaches this computer
  }
}

RedeDoEstado le_a_rede() {
  RedeDoEstado r;
  r.endereco_anunciado = rede::endereco_anunciado();
  for (std::string& ip : rede::enderecos_privados()) {
    const auto cabo = rede::cabo_de(ip);
    const auto virtual_ = rede::virtual_de(ip);
    r.enderecos.push_back({std::move(ip), cabo, virtual_});
  }
  rede::TextoDaBandeja bandeja = texto_da_bandeja();
  r.nome_da_bandeja = std::move(bandeja.nome);
  r.estado_da_bandeja = std::move(bandeja.estado);
  r.ip = ip_de_saida();
  return r;
}

}  // namespace

bool Medida::_rota_da_api() {
  struct Rota {
    std::string_view metodo;
    std::string_view caminho;
    void (Medida::*trata)();
  };
  // GET routes in the order the paths are tried.
  static constexpr Rota ROTAS[] = {
      {"GET", "/", &Medida::_painel},
      {"GET", "/painel", &Medida::_painel},
      {"GET", "/motor/speedtest.js", &Medida::_motor},
      {"GET", "/relatorio", &Medida::_relatorio},
      {"GET", "/cartaz", &Medida::_cartaz},
      {"GET", "/api/estado", &Medida::_estado},
      {"GET", "/api/codigo", &Medida::_codigo},
      {"GET", "/api/qr.svg", &Medida::_qr},
      {"GET", "/api/qr-painel.svg", &Medida::_qr_do_painel},
      {"GET", "/api/turn", &Medida::_turn},
      {"GET", "/api/medidas", &Medida::_medidas},
      {"GET", "/api/medidas/versao", &Medida::_versao_das_medidas},
      {"GET", "/api/notas", &Medida::_notas},
      {"GET", "/api/alcance", &Medida::_alcance},
      {"PUT", "/api/notas", &Medida::_guarda_notas},
      {"POST", "/api/medidas", &Medida::_guarda_medida},
      {"POST", "/api/acompanhamentos", &Medida::_guarda_acompanhamento},
      {"PUT", "/api/config", &Medida::_config},
      {"DELETE", "/api/servidor", &Medida::_desliga},
      {"DELETE", "/api/medidas", &Medida::_apaga_medidas},
  };
  EST.chegou(_cliente.ip);
  for (const Rota& r : ROTAS)
    if (_pedido.metodo == r.metodo && _caminho == r.caminho) return (this->*r.trata)(), true;
  if (_pedido.metodo == "GET" && _caminho.starts_with(PREFIXO_DOS_MODULOS))
    return _modulo_do_painel(), true;
  return false;
}

void Medida::_json(int codigo, const nlohmann::ordered_json& valor, bool fecha) {
  _responde(codigo, json_texto(valor), TIPO_JSON, fecha);
}

void Medida::_json(const RespostaJson& resposta) {
  _responde(resposta.codigo, resposta.json, TIPO_JSON, resposta.fecha);
}

void Medida::_painel() { _arquivo("painel.html", "text/html; charset=utf-8"); }

void Medida::_motor() { _arquivo("motor/speedtest.js", TIPO_JS); }

void Medida::_relatorio() { _arquivo("relatorio.html", "text/html; charset=utf-8"); }
void Medida::_cartaz() { _arquivo("cartaz.html", "text/html; charset=utf-8"); }

// Only a plain name of the panel's folder: nothing in the path may reach
// another folder of the computer.
void Medida::_modulo_do_painel() {
  const std::string_view nome = std::string_view(_caminho).substr(PREFIXO_DOS_MODULOS.size());
  if (!nome_de_modulo(nome)) return _erro(404);
  const std::filesystem::path caminho = pasta_do_programa() / "painel" / std::string(nome);
  std::error_code erro;
  if (!std::filesystem::is_regular_file(caminho, erro)) return _erro(404);
  _arquivo("painel/" + std::string(nome), TIPO_JS);
}

// Read at each request, so that a changed file is served at once.
void Medida::_arquivo(const std::string& nome, std::string_view tipo) {
  std::string conteudo;
  try {
    conteudo = plataforma::le_arquivo(pasta_do_programa() / nome);
  } catch (const std::system_error& e) {
    // Plain UTF-8 text: the standard error page would carry it in the status line.
    return _recusa(500, frase_padrao(500), "não consegui ler " + nome + ": " + e.code().message());
  }
  _responde(200, conteudo, tipo);
}

void Medida::_estado() {
  static RedeEmCache* const rede_do_estado =
      &plataforma::perene<RedeEmCache>(plataforma::monotonico);
  const rede::Anunciante& anuncio = ANUNCIO();
  Estado e;
  e.versao = VERSAO;
  e.anunciado = anuncio.anunciado();
  e.nome_anunciado = anuncio.nome_anunciado();
  e.config = *CFG.atual();
  e.rede = rede_do_estado->atual({rede::interfaces(), e.anunciado, e.nome_anunciado, e.config.nome},
                                 le_a_rede);
  e.cabo = rede::cabo_de(_conexao.local().ip);
  if (_canais.eco) e.eco = _canais.eco->enderecos();
  if (_canais.retransmissor) {
    e.retransmissor = _canais.retransmissor->enderecos();
    e.alocacoes = _canais.retransmissor->numero_de_alocacoes();
  }
  e.gravavel = GRAVAVEL.load();
  e.pid = plataforma::id_do_processo();
  e.trafego = EST.retrato_em_texto();
  _responde(200, texto_do_estado(e), TIPO_JSON);
}

std::string Medida::_texto_do_codigo() const {
  const auto c = CFG.atual();
  return rede::texto_do_codigo(rede::endereco_anunciado().value_or("127.0.0.1"), c->portaHttp,
                               c->portaEco, ANUNCIO().nome_anunciado().value_or(c->nome));
}

void Medida::_codigo() { _json(200, Json{{"texto", _texto_do_codigo()}}); }

void Medida::_qr() {
  std::string svg;
  try {
    svg = qr::qr_svg(_texto_do_codigo());
  } catch (const std::length_error&) {
    return _erro(404);  // a name edited by hand past what any symbol holds
  }
  _responde(200, svg, "image/svg+xml");
}

// A code of 127.0.0.1 would send a phone's camera to the phone itself:
// without an announced address there is no code, and the panel hides it.
void Medida::_qr_do_painel() {
  std::string lugar;
  if (const auto erro = lugar_da_consulta(_consulta, lugar)) return _json(400, {{"erro", *erro}});
  const std::optional<std::string> endereco = rede::endereco_anunciado();
  if (!endereco) return _json(404, {{"erro", SEM_ENDERECO_NA_REDE}});
  const std::string url = rede::endereco_do_painel(*endereco, CFG.atual()->portaHttp, lugar);
  _responde(200, com_legenda(qr::qr_svg(url), url), "image/svg+xml");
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
    return _json(403, {{"erro", SO_PELA_REDE_LOCAL}}, true);  // the body stays unread
  }
  // The body goes by Content-Length alone (the request head has refused one
  // that is not digits); after a transfer coding nothing that follows can be
  // taken for a new request.
  if (_pedido.cabecalhos.primeiro("Transfer-Encoding")) _fecha = true;
  const std::uint64_t tamanho = _pedido.comprimento.value_or(0);
  if (tamanho > MAX_CORPO_DA_CONFIG)
    return _json(413, {{"erro", CORPO_GRANDE_DEMAIS}}, true);  // the body stays unread
  std::string corpo;
  if (!_leitor.le_exatos(static_cast<std::size_t>(tamanho), corpo)) {
    _fecha = true;  // the client left mid-body
    return;
  }
  Mudanca m;
  {
    std::lock_guard<std::mutex> uma_por_vez(trava_da_config);
    Guardada guardada;
    try {
      guardada = carrega_config();
    } catch (const ErroDeConfig& e) {
      guardada = std::string(e.what());
    }
    m = muda_config(corpo, guardada, *CFG.atual(), pode_abrir,
                    [](const Configuracao& c) { return grava_config(c); });
    if (m.nova) CFG.troca(*m.nova);
  }
  _json(m.codigo, m.resposta);
  if (m.reinicia) LACO().pede_depois(Acao::reabre, ATRASO_DA_REABERTURA);
}

void Medida::_desliga() {
  const std::optional<std::string_view> host = _pedido.cabecalhos.primeiro("Host");
  if (!rede::rede_local(_cliente.ip) || !host ||
      !mesma_origem(_pedido.cabecalhos.primeiro("Origin"), *host)) {
    return _json(403, {{"erro", SO_PELO_PAINEL}}, true);
  }
  _fecha = true;  // the server is going away; nothing more is read here
  _json(200, {{"desligando", true}});
  LACO().pede_depois(Acao::desliga, ATRASO_DO_DESLIGAMENTO);
}

bool Medida::_le_corpo(CorpoDaMedida (*regra)(bool, std::int64_t, bool), bool permitido,
                       std::string& corpo) {
  const CorpoDaMedida c =
      regra(permitido, static_cast<std::int64_t>(_pedido.comprimento.value_or(0)),
            _pedido.cabecalhos.primeiro("Transfer-Encoding").has_value());
  if (c.recusa) return _json(*c.recusa), false;
  if (c.fecha) _fecha = true;
  if (!_leitor.le_exatos(c.bytes, corpo)) {
    _fecha = true;  // the client left mid-body
    return false;
  }
  return true;
}

void Medida::_medidas() { _json(lista_de_medidas(*HISTORICO().retrato())); }

void Medida::_versao_das_medidas() { _json(versao_das_medidas(HISTORICO())); }

// A record may come from this panel, or from a listed origin's, on the
// local network; a foreign page can send a simple POST without asking.
bool Medida::_pode_guardar() {
  const std::string_view host = *_pedido.cabecalhos.primeiro("Host");  // the one Host, vetted
  const std::optional<std::string_view> origem = _pedido.cabecalhos.primeiro("Origin");
  return rede::rede_local(_cliente.ip) &&
         (mesma_origem(origem, host) ||
          std::find(std::begin(ORIGENS), std::end(ORIGENS), *origem) != std::end(ORIGENS));
}

Carimbo Medida::_carimbo() {
  const auto config = CFG.atual();
  return {quando_utc(std::chrono::system_clock::now()), _cliente.ip,
          ANUNCIO().nome_anunciado().value_or(config->nome), rede::endereco_anunciado(),
          rede::cabo_de(_conexao.local().ip)};
}

void Medida::_guarda_medida() {
  std::string corpo;
  if (!_le_corpo(corpo_da_medida, _pode_guardar(), corpo)) return;
  _json(guarda_medida(corpo, _carimbo(), HISTORICO(),
                      [this](double duracao) { return EST.outro_mediu(_cliente.ip, duracao); }));
}

void Medida::_guarda_acompanhamento() {
  std::string corpo;
  if (!_le_corpo(corpo_do_acompanhamento, _pode_guardar(), corpo)) return;
  _json(guarda_acompanhamento(corpo, _carimbo(), HISTORICO()));
}

void Medida::_apaga_medidas() {
  const bool permitido =
      rede::rede_local(_cliente.ip) &&
      mesma_origem(_pedido.cabecalhos.primeiro("Origin"), *_pedido.cabecalhos.primeiro("Host"));
  _json(apaga_medidas(permitido, HISTORICO()));
}

void Medida::_notas() { _json(notas_atuais(NOTAS())); }

void Medida::_guarda_notas() {
  const bool permitido =
      rede::rede_local(_cliente.ip) &&
      mesma_origem(_pedido.cabecalhos.primeiro("Origin"), *_pedido.cabecalhos.primeiro("Host"));
  std::string corpo;
  if (!_le_corpo(corpo_das_notas, permitido, corpo)) return;
  _json(guarda_notas(corpo, NOTAS()));
}

void Medida::_alcance() {
  EntradaDoAlcance e;
  e.no_ar = EST.no_ar();
  e.chegadas = EST.chegadas();
  e.proprios = rede::enderecos_do_eco();
  e.proprios.push_back(_conexao.local().ip);
  e.porta = CFG.atual()->portaHttp;
  // Read only when it can matter: the firewall's reading is a COM round trip.
  if (e.no_ar >= e.espera) e.firewall = plataforma::le_firewall();
  _responde(200, texto_do_alcance(aviso_de_alcance(e)), TIPO_JSON);
}

}  // namespace servidor
