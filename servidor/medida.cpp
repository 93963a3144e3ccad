#include "servidor/medida.h"

#include <algorithm>
#include <exception>
#include <typeinfo>

#include "plataforma/ascii.h"
#include "plataforma/erro.h"
#include "plataforma/registro.h"
#include "plataforma/relogio.h"
#include "plataforma/zeros.h"
#include "servidor/config/configuracao.h"
#include "servidor/estatistica.h"
#include "servidor/http/blocos.h"
#include "servidor/http/resposta.h"
#include "servidor/triagem.h"

namespace servidor {
namespace {

using plataforma::apara_ascii;
using plataforma::minusculas;

void relata(const plataforma::Transporte& cliente, const std::string& descricao) {
  const std::string traco(40, '-');
  plataforma::registra_erro(traco + "\nException occurred during processing of request from " +
                            cliente.ip + ":" + std::to_string(cliente.porta) + "\n" + descricao +
                            "\n" + traco);
}

}  // namespace

void atende_conexao(plataforma::Soquete& conexao, const plataforma::Transporte& cliente,
                    const CanaisLaterais& canais, const Prazos& prazos,
                    plataforma::Vagas::Vaga* vaga) noexcept {
  try {
    conexao.sem_atraso();
    Medida(std::move(conexao), cliente, canais, prazos, vaga).atende();
  } catch (const std::system_error& e) {
    if (!plataforma::conexao_perdida(e.code()) && !plataforma::tempo_esgotado(e.code()))
      relata(cliente, std::string("std::system_error: ") + e.what());
  } catch (const std::exception& e) {
    relata(cliente, std::string(typeid(e).name()) + ": " + e.what());
  } catch (...) {
    relata(cliente, "exceção desconhecida");
  }
}

void relata_falha(const plataforma::Transporte& cliente, const std::system_error& erro) {
  relata(cliente, std::string("std::system_error: ") + erro.what());
}

void recusa_conexao(plataforma::Soquete& conexao) {
  conexao.envia_tudo(plataforma::bytes_de(
      "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\nContent-Length: 0\r\n"
      "Connection: close\r\n\r\n"));
}

Medida::Medida(plataforma::Soquete conexao, plataforma::Transporte cliente, CanaisLaterais canais,
               Prazos prazos, plataforma::Vagas::Vaga* vaga)
    : _conexao(std::move(conexao)),
      _cliente(std::move(cliente)),
      _canais(std::move(canais)),
      _prazos(prazos),
      _vaga(vaga),
      _prazo_do_cabecalho(plataforma::monotonico() + prazos.cabecalho),
      _leitor([this](std::span<std::byte> destino) { return _recebe(destino); },
              [this](std::size_t n) {
                _prepara_leitura();
                return _conexao.descarta(n);
              }) {
  _conexao.tempo_limite_de_envio(_prazos.progresso);
}

Medida::~Medida() { _conexao.desliga_escrita(); }

void Medida::atende() {
  do {
    _fecha = true;
    Leitura l = le_pedido(_leitor);
    _fase = Fase::corpo;
    if (l.tipo == Leitura::Tipo::fecha) return;
    if (l.tipo == Leitura::Tipo::erro) {
      _pedido = {};
      _erro(l.erro.codigo, l.erro.mensagem, l.erro.explicacao);
      return;
    }
    _pedido = std::move(l.pedido);
    if (_pedido.pelo_menos(1, 1)) _fecha = false;
    if (_pedido.cabecalhos.tem_token("Connection", "close"))
      _fecha = true;
    else if (_pedido.cabecalhos.tem_token("Connection", "keep-alive"))
      _fecha = false;

    if (_pedido.pelo_menos(1, 1) &&
        minusculas(_pedido.cabecalhos.primeiro("Expect").value_or("")) == "100-continue")
      _envia("HTTP/1.1 100 Continue\r\n\r\n");

    Alvo alvo = separa_alvo(_pedido.alvo);
    _caminho = std::move(alvo.caminho);
    _consulta = std::move(alvo.consulta);

    const std::string& m = _pedido.metodo;
    if (m == "OPTIONS")
      do_OPTIONS();
    else if (m == "GET")
      do_GET();
    else if (m == "POST")
      do_POST();
    else if (m == "PUT")
      do_PUT();
    else if (m == "DELETE")
      do_DELETE();
    else
      _erro(501, "Unsupported method (" + entre_aspas(m) + ")");
    _fase = Fase::ocioso;
  } while (!_fecha);
}

void Medida::_prepara_leitura() {
  double limite = _fase == Fase::ocioso ? _prazos.ocioso : _prazos.progresso;
  if (_fase == Fase::cabecalho) {
    limite = _prazo_do_cabecalho - plataforma::monotonico();
    if (limite <= 0) throw std::system_error(std::make_error_code(std::errc::timed_out), "recv");
  }
  if (limite == _limite_em_vigor) return;
  _conexao.tempo_limite_de_recepcao(limite);
  _limite_em_vigor = limite;
}

std::size_t Medida::_recebe(std::span<std::byte> destino) {
  _prepara_leitura();
  const std::size_t n =
      _fase == Fase::ocioso && _vaga ? _recebe_ocioso(destino) : _conexao.recebe(destino);
  // The next request has begun: its header now has its own time.
  if (_fase == Fase::ocioso && n > 0) {
    _fase = Fase::cabecalho;
    _prazo_do_cabecalho = plataforma::monotonico() + _prazos.cabecalho;
  }
  return n;
}

std::size_t Medida::_recebe_ocioso(std::span<std::byte> destino) {
  const plataforma::Vagas::Espera espera = _vaga->espera([&c = _conexao] { c.desliga(); });
  std::size_t n = 0;
  try {
    n = _conexao.recebe(destino);
  } catch (const std::system_error&) {
    if (!espera.cedida()) throw;
  }
  // A byte that came as the place went has no way left to its answer.
  return espera.cedida() ? 0 : n;
}

bool Medida::_host_ok() {
  switch (confere_host(_pedido.cabecalhos, hosts_permitidos())) {
    case Host::aceito:
      return true;
    case Host::repetido:
      _recusa(400, "Bad Request", "Host repetido");
      return false;
    case Host::desconhecido:
      break;
  }
  _recusa(421, "Misdirected Request", "Host não reconhecido");
  return false;
}

void Medida::do_OPTIONS() {
  if (!_host_ok() || !_descarta_corpo()) return;
  const double inicio = plataforma::monotonico();
  std::string bloco = inicio_da_resposta(204, frase_padrao(204));
  if (_origem()) {
    bloco +=
        "Access-Control-Allow-Methods: GET, POST, PUT, OPTIONS\r\n"
        "Access-Control-Allow-Headers: content-type, authorization\r\n"
        "Access-Control-Allow-Private-Network: true\r\n"
        "Access-Control-Max-Age: 600\r\n";
  }
  _cabecalhos(bloco, inicio, 0);
  _envia(bloco + "\r\n");
}

void Medida::do_GET() {
  if (!_host_ok() || !_descarta_corpo()) return;
  if (_caminho == "/__down") return _desce();
  if (!_rota_da_api()) _erro(404);
}

void Medida::do_POST() {
  if (!_host_ok()) return;
  if (_caminho == "/__up") return _sobe();
  if (!_rota_da_api()) _erro(404);
}

void Medida::do_PUT() {
  if (!_host_ok()) return;
  if (!_rota_da_api()) _erro(404);
}

void Medida::do_DELETE() {
  if (!_host_ok() || !_descarta_corpo()) return;
  if (!_rota_da_api()) _erro(404);
}

void Medida::_desce() {
  const double inicio = plataforma::monotonico();
  const std::optional<std::string> texto = parametro(_consulta, "bytes");
  const std::optional<std::int64_t> n = texto ? inteiro_decimal(*texto) : std::int64_t{0};
  const std::int64_t maximo = static_cast<std::int64_t>(CFG.atual()->maxMb) * 1'000'000;
  if (!n || *n < 0 || *n > maximo) return _erro(400, "bytes fora da faixa");

  const auto total = static_cast<std::uint64_t>(*n);
  std::string bloco = inicio_da_resposta(200, frase_padrao(200));
  _cabecalhos(bloco, inicio, total, "application/octet-stream");
  _envia(bloco + "\r\n");
  std::uint64_t enviados = 0;
  try {
    while (enviados < total) {
      const std::size_t passo =
          static_cast<std::size_t>(std::min<std::uint64_t>(BLOCO, total - enviados));
      plataforma::envia_zeros(_conexao, passo);
      enviados += passo;
    }
  } catch (const std::system_error&) {
    // The client gave up (the engine cancels long downloads). The body is cut
    // short, so nothing more can follow on this connection.
    _fecha = true;
  }
  EST.soma(_cliente.ip, enviados, 0);
}

std::optional<std::uint64_t> Medida::_descarta_corpo() {
  // Lines of one field are one list: "chunked" on one line and "identity"
  // on the next is "chunked, identity", as a proxy in front reads it.
  const std::optional<std::string> codificacao = _pedido.cabecalhos.lista("Transfer-Encoding");
  if (!codificacao) return _leitor.descarta(_pedido.comprimento.value_or(0));
  if (minusculas(apara_ascii(*codificacao)) != "chunked") {
    _recusa(501, "Not Implemented", "Transfer-Encoding não suportado");
    return std::nullopt;
  }
  const std::optional<std::uint64_t> n = descarta_blocos(_leitor);
  // A length beside a transfer coding cannot be trusted (RFC 9112, 6.3);
  // broken chunks end the connection without an answer.
  if (!n || _pedido.cabecalhos.primeiro("Content-Length")) _fecha = true;
  return n;
}

void Medida::_sobe() {
  const std::optional<std::uint64_t> recebidos = _descarta_corpo();
  if (!recebidos) return;
  EST.soma(_cliente.ip, 0, *recebidos);
  const double inicio = plataforma::monotonico();
  std::string bloco = inicio_da_resposta(200, frase_padrao(200));
  _cabecalhos(bloco, inicio, 0, "text/plain");
  _envia(bloco + "\r\n");
}

void Medida::_cabecalhos(std::string& bloco, double inicio, std::uint64_t tamanho,
                         std::string_view tipo) {
  const std::string duracao = duracao_em_ms(plataforma::monotonico() - inicio);
  if (!tipo.empty()) {
    bloco += "Content-Type: ";
    bloco += tipo;
    bloco += "\r\n";
  }
  if (const auto origem = _origem()) {
    bloco += "Access-Control-Allow-Origin: ";
    bloco += *origem;
    bloco +=
        "\r\nAccess-Control-Expose-Headers: server-timing, content-length\r\nTiming-Allow-Origin: ";
    bloco += *origem;
    bloco += "\r\n";
  }
  bloco += "Vary: Origin\r\nServer-Timing: cfReqDur;dur=" + duracao +
           "\r\nCache-Control: no-store\r\nContent-Length: " + std::to_string(tamanho) + "\r\n";
}

void Medida::_responde(int codigo, std::string_view corpo, std::string_view tipo, bool fecha) {
  const double inicio = plataforma::monotonico();
  std::string bloco = inicio_da_resposta(codigo, frase_padrao(codigo));
  _cabecalhos(bloco, inicio, corpo.size(), tipo);
  if (fecha) {
    bloco += "Connection: close\r\n";
    _fecha = true;
  }
  bloco += "\r\n";
  // One send: a small answer leaves as one packet, not the head and then its body.
  const std::span<const std::byte> partes[] = {plataforma::bytes_de(bloco),
                                               plataforma::bytes_de(corpo)};
  _conexao.envia_tudo(partes);
}

void Medida::_erro(int codigo, std::string_view mensagem, std::string_view explicacao) {
  _fecha = true;
  _envia(resposta_de_erro(codigo, mensagem, explicacao, _pedido.metodo == "HEAD"));
}

void Medida::_recusa(int codigo, std::string_view frase, std::string_view texto) {
  _fecha = true;
  // An HTTP/0.9 request has no place for a status line: it just ends.
  if (!_pedido.pelo_menos(1, 0)) return;
  std::string bloco = inicio_da_resposta(codigo, frase);
  bloco +=
      "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(texto.size()) +
      "\r\nConnection: close\r\n\r\n";
  _envia(bloco);
  _envia(texto);
}

std::optional<std::string_view> Medida::_origem() const {
  return origem_listada(_pedido.cabecalhos, ORIGENS);
}

void Medida::_envia(std::string_view bloco) {
  if (!bloco.empty()) _conexao.envia_tudo(plataforma::bytes_de(bloco));
}

}  // namespace servidor
