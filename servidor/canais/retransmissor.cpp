#include "servidor/canais/retransmissor.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "plataforma/cripto.h"
#include "plataforma/erro.h"
#include "plataforma/registro.h"
#include "plataforma/relogio.h"
#include "servidor/canais/udp_de_servico.h"
#include "servidor/rede/interfaces.h"

namespace canais {
namespace {

using plataforma::Soquete;
using plataforma::Transporte;

constexpr double INTERVALO_DAS_VARREDURAS = 5;
constexpr double ESPERA_MAXIMA = 0.5;  // so that a stop is seen quickly
constexpr double PRAZO_DA_SONDA = 0.2;
constexpr std::string_view SONDA = "kestrom-sonda";
constexpr std::size_t MAIOR_DATAGRAMA = 65536;
// Datagrams taken from one ready socket before the others get their turn:
// under load one readiness wait then serves many datagrams.
constexpr int RAJADA = 32;
constexpr std::uint8_t PROTOCOLO_UDP = 17;  // REQUESTED-TRANSPORT, RFC 8656 §18.7

std::string hexadecimal(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITOS[] = "0123456789abcdef";
  std::string texto;
  for (std::uint8_t b : bytes) {
    texto += DIGITOS[b >> 4];
    texto += DIGITOS[b & 0xF];
  }
  return texto;
}

std::string aleatorio_hexadecimal(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  plataforma::bytes_aleatorios(b);
  return hexadecimal(b);
}

Credencial credencial_nova() {
  const std::string nonce = aleatorio_hexadecimal(8);
  return {std::string(TURN_USUARIO), std::string(TURN_REALM), nonce,
          chave_de(TURN_USUARIO, TURN_REALM, TURN_SENHA)};
}

std::span<const std::byte> como_bytes(Vista v) { return std::as_bytes(v); }

}  // namespace

const std::string TURN_SENHA = aleatorio_hexadecimal(16);

Arredores Retransmissor::do_sistema() {
  return {plataforma::monotonico, [] { return rede::enderecos_privados(); }};
}

Retransmissor::Retransmissor(std::uint16_t porta, const plataforma::Evento& parar,
                             Arredores arredores)
    : _porta(porta),
      _parar(parar),
      _arredores(std::move(arredores)),
      _credencial(credencial_nova()),
      _recebido(MAIOR_DATAGRAMA) {
  confere();
}

std::vector<std::string> Retransmissor::enderecos() const {
  std::lock_guard<std::mutex> g(_trava);
  std::vector<std::string> lista;
  for (const auto& [ip, _] : _escutas) lista.push_back(ip);
  return lista;
}

std::size_t Retransmissor::numero_de_alocacoes() const {
  std::lock_guard<std::mutex> g(_trava);
  return _alocacoes.size();
}

void Retransmissor::fecha() {
  std::lock_guard<std::mutex> g(_trava);
  _por_soquete.clear();
  _alocacoes.clear();
  _escutas.clear();
}

// Listeners follow the computer's private addresses: a new one is opened
// once its self-probe passes, one that has gone is closed with all its
// allocations. Never loopback: a relay there would hand clients of the
// network a path to programs that listen only on loopback.
void Retransmissor::confere() {
  const std::vector<std::string> lista = _arredores.enderecos();
  {
    std::lock_guard<std::mutex> g(_trava);
    for (auto e = _escutas.begin(); e != _escutas.end();) {
      if (std::binary_search(lista.begin(), lista.end(), e->first)) {
        ++e;
        continue;
      }
      for (auto a = _alocacoes.begin(); a != _alocacoes.end();) {
        if (a->first.first == e->first)
          _apaga(a++);
        else
          ++a;
      }
      e = _escutas.erase(e);
    }
  }
  for (const std::string& ip : lista) {
    if (_escutas.count(ip)) continue;
    Soquete escuta;
    std::optional<std::string> motivo;
    try {
      escuta = udp_de_servico(ip, _porta);
      motivo = _sonda(escuta, ip);
    } catch (const std::system_error& e) {
      motivo = plataforma::texto_do_erro(e.code());
    }
    if (motivo) {
      if (_avisados.insert(ip).second)
        plataforma::registra("sem retransmissor em " + ip + ":" + std::to_string(_porta) + ": " +
                             *motivo);
      continue;
    }
    std::lock_guard<std::mutex> g(_trava);
    _escutas.emplace(ip, std::move(escuta));
  }
}

// Where the computer's own network rewrites the source of packets on this
// address (a masquerading rule on a container bridge, say), a packet from
// one allocation to another would arrive from a stranger and be dropped by
// the permission check, so the relay does not offer itself there.
std::optional<std::string> Retransmissor::_sonda(Soquete& escuta, const std::string& ip) {
  Soquete sonda = Soquete::udp();
  sonda.liga(ip, 0);
  sonda.envia_para(plataforma::bytes_de(SONDA), {ip, _porta});
  const Soquete* const vigiado[] = {&escuta};
  if (plataforma::prontos_para_ler(vigiado, PRAZO_DA_SONDA).empty())
    return "o pacote de si para si não chegou";
  std::byte b[64];
  Transporte origem;
  if (!escuta.recebe_de(b, origem)) return "o pacote de si para si não chegou";
  if (!(origem == sonda.local()))
    return "a rede deste computador troca a origem dos pacotes desse endereço (chegou de " +
           origem.ip + ")";
  return std::nullopt;
}

void Retransmissor::_vence() {
  const double agora = _arredores.relogio();
  std::lock_guard<std::mutex> g(_trava);
  for (auto a = _alocacoes.begin(); a != _alocacoes.end();) {
    if (a->second.fim <= agora)
      _apaga(a++);
    else
      ++a;
  }
}

void Retransmissor::_apaga(std::map<Chave, Alocacao>::iterator a) {
  _por_soquete.erase(a->second.soquete.descritor());
  _alocacoes.erase(a);  // closes its socket
}

Alocacao* Retransmissor::_destino_valido(const Transporte& par) {
  for (auto& [_, a] : _alocacoes)
    if (a.retransmitido == par) return &a;
  return nullptr;
}

void Retransmissor::roda() {
  try {
    double ultima_varredura = _arredores.relogio();
    while (!_parar.sinalizado()) {
      if (_arredores.relogio() - ultima_varredura >= INTERVALO_DAS_VARREDURAS) {
        confere();
        _vence();
        ultima_varredura = _arredores.relogio();
      }
      _vigiados.clear();
      _soquetes.clear();
      {
        std::lock_guard<std::mutex> g(_trava);
        for (auto& [ip, escuta] : _escutas) _vigiados.push_back({&escuta, &ip, escuta.descritor()});
        for (auto& [_, a] : _alocacoes)
          _vigiados.push_back({&a.soquete, nullptr, a.soquete.descritor()});
      }
      // The waker last: the wait never runs over no sockets, which fails on
      // some systems.
      for (const Vigiado& v : _vigiados) _soquetes.push_back(v.soquete);
      _soquetes.push_back(&_despertador.soquete());
      std::vector<std::size_t> prontos;
      try {
        prontos = plataforma::prontos_para_ler(_soquetes, ESPERA_MAXIMA);
      } catch (const std::system_error&) {
        _parar.espera(ESPERA_MAXIMA);  // not a busy loop while the wait keeps failing
        continue;
      }
      for (std::size_t i : prontos) {
        if (i == _vigiados.size()) {
          _despertador.esvazia();
          continue;
        }
        for (int n = 0; n < RAJADA; ++n) {
          try {
            if (!_atende(_vigiados[i])) break;
          } catch (const std::exception&) {
            // A failed receive or send (an earlier datagram came back
            // unreachable, a destination has gone) costs only this datagram.
          }
        }
      }
    }
  } catch (const std::exception& e) {
    plataforma::registra(std::string("retransmissor parou: ") + e.what());
  }
}

void Retransmissor::acorda() {
  try {
    _despertador.acorda();
  } catch (const std::system_error&) {
    // The loop then sees its stop or its clock at the end of its wait.
  }
}

bool Retransmissor::_atende(const Vigiado& v) {
  Transporte origem;
  const auto buffer = std::as_writable_bytes(std::span(_recebido));
  if (v.escuta) {
    // Listeners change only in `confere`, never while datagrams are
    // handled, so the entry is still there.
    const auto n = v.soquete->recebe_de(buffer, origem);
    if (!n) return false;
    _trata(*v.soquete, *v.escuta, origem, Vista(_recebido).first(*n));
    return true;
  }
  const auto chave = _por_soquete.find(v.descritor);
  if (chave == _por_soquete.end()) return false;
  Alocacao& a = _alocacoes.at(chave->second);
  const auto n = a.soquete.recebe_de(buffer, origem);
  if (!n) return false;
  _do_par(a, origem, Vista(_recebido).first(*n));
  return true;
}

void Retransmissor::_trata(Soquete& escuta, const std::string& ip_da_escuta,
                           const Transporte& cliente, Vista d) {
  const Datagrama datagrama = analisa(d);
  const auto a = _alocacoes.find(Chave{ip_da_escuta, cliente});
  Alocacao* const alocacao = a == _alocacoes.end() ? nullptr : &a->second;
  if (const auto* canal = std::get_if<DadosDeCanal>(&datagrama)) {
    _canal(alocacao, *canal);  // ChannelData is never answered
    return;
  }
  const auto* m = std::get_if<Mensagem>(&datagrama);
  if (!m) return;
  if (m->classe == C_INDICACAO) {
    if (m->metodo == SEND) _envia(alocacao, *m);
    return;
  }
  if (m->classe != C_PEDIDO) return;
  const Bytes resposta = _pedido(ip_da_escuta, escuta, cliente, d, *m);
  escuta.envia_para(como_bytes(resposta), cliente);
}

// ChannelData from a client needs only a known number: neither the age of
// the binding nor the permission is looked at.
void Retransmissor::_canal(Alocacao* a, const DadosDeCanal& dados) {
  if (!a) return;
  const auto c = a->canais.find(dados.numero);
  if (c == a->canais.end()) return;
  if (Alocacao* destino = _destino_valido(c->second.par)) _entrega(*a, *destino, dados.dados);
}

// Data from a client goes only to relayed addresses of this relay's own
// allocations, so it is handed to the receiving allocation here, exactly as
// its socket would have received it from `de`'s socket, without crossing
// the system's network stack twice.
void Retransmissor::_entrega(const Alocacao& de, Alocacao& para, Vista dados) {
  _do_par(para, de.retransmitido, dados);
}

void Retransmissor::_envia(Alocacao* a, const Mensagem& m) {
  if (!a) return;
  const Atributo* par = m.atributo(A_PAR);
  const Atributo* dados = m.atributo(A_DADOS);
  if (!par || !dados) return;
  const std::optional<Transporte> destino = _le_endereco(par->valor);
  if (!destino || !a->permite(destino->ip, _arredores.relogio())) return;
  if (Alocacao* para = _destino_valido(*destino)) _entrega(*a, *para, dados->valor);
}

Bytes Retransmissor::_erro_assinado(const Mensagem& m, int codigo, std::string_view frase) const {
  return _erro(m.metodo, m.tid, codigo, frase, _credencial, false);
}

Bytes Retransmissor::_pedido(const std::string& ip_da_escuta, Soquete& escuta,
                             const Transporte& cliente, Vista d, const Mensagem& m) {
  if (m.metodo == BINDING)
    return _responde(BINDING, m.tid, {{A_VISTO, _xor_endereco(cliente.ip, cliente.porta)}},
                     std::nullopt);
  if (!_autenticado(d, m, _credencial))
    return _erro(m.metodo, m.tid, 401, "Unauthorized", _credencial, true);
  if (m.metodo == ALLOCATE) return _aloca(ip_da_escuta, escuta, cliente, m);

  const auto a = _alocacoes.find(Chave{ip_da_escuta, cliente});
  if (a == _alocacoes.end()) return _erro_assinado(m, 437, "Allocation Mismatch");
  if (m.metodo == REFRESH) return _refresca(a, m);
  if (m.metodo != PERMISSAO && m.metodo != CANAL) return _erro_assinado(m, 400, "Bad Request");

  const Atributo* atributo_do_par = m.atributo(A_PAR);
  const std::optional<Transporte> par =
      atributo_do_par ? _le_endereco(atributo_do_par->valor) : std::nullopt;
  if (!par) return _erro_assinado(m, 400, "Bad Request");
  // Peers are this relay's own addresses only, so that it reaches no
  // other computer.
  if (!_escutas.count(par->ip)) return _erro_assinado(m, 403, "Forbidden");
  const double agora = _arredores.relogio();
  Alocacao& alocacao = a->second;
  if (m.metodo == CANAL) {
    const Atributo* numero = m.atributo(A_NUMERO_DO_CANAL);
    const std::uint16_t n =
        numero && numero->valor.size() >= 2 ? le_16(numero->valor, 0) : std::uint16_t{0};
    if (n < PRIMEIRO_CANAL || n > ULTIMO_CANAL) return _erro_assinado(m, 400, "Bad Request");
    alocacao.canais[n] = {*par, agora + TURN_VIDA_DO_CANAL};
    alocacao.canal_do_par[*par] = n;
  }
  alocacao.permissoes[par->ip] = agora + TURN_PERMISSAO;
  return _responde(m.metodo, m.tid, {}, _credencial.chave);
}

Bytes Retransmissor::_aloca(const std::string& ip_da_escuta, Soquete& escuta,
                            const Transporte& cliente, const Mensagem& m) {
  const Chave chave{ip_da_escuta, cliente};
  if (const auto a = _alocacoes.find(chave); a != _alocacoes.end()) {
    // A retransmission gets the very bytes of the first answer.
    if (a->second.tid == m.tid)
      return _responde(ALLOCATE, m.tid, a->second.resposta, _credencial.chave);
    return _erro_assinado(m, 437, "Allocation Mismatch");
  }
  const Atributo* transporte = m.atributo(A_TRANSPORTE);
  if (!transporte || transporte->valor.empty()) return _erro_assinado(m, 400, "Bad Request");
  if (transporte->valor[0] != PROTOCOLO_UDP)
    return _erro_assinado(m, 442, "Unsupported Transport Protocol");
  if (_alocacoes.size() >= TURN_MAX_ALOCACOES)
    return _erro_assinado(m, 486, "Allocation Quota Reached");

  Alocacao a;
  try {
    a.soquete = udp_de_servico(ip_da_escuta, 0);
    a.retransmitido = a.soquete.local();
  } catch (const std::system_error&) {
    return _erro_assinado(m, 508, "Insufficient Capacity");
  }
  a.fim = _arredores.relogio() + TURN_VIDA;
  a.tid = m.tid;
  a.resposta = {{A_RETRANSMITIDO, _xor_endereco(a.retransmitido.ip, a.retransmitido.porta)},
                {A_VISTO, _xor_endereco(cliente.ip, cliente.porta)},
                {A_VIDA, bytes_de_32(static_cast<std::uint32_t>(TURN_VIDA))}};
  a.escuta = &escuta;
  a.cliente = cliente;
  Bytes resposta = _responde(ALLOCATE, m.tid, a.resposta, _credencial.chave);
  const plataforma::Descritor fd = a.soquete.descritor();
  std::lock_guard<std::mutex> g(_trava);
  _alocacoes.emplace(chave, std::move(a));
  _por_soquete.emplace(fd, chave);
  return resposta;
}

Bytes Retransmissor::_refresca(std::map<Chave, Alocacao>::iterator a, const Mensagem& m) {
  const Atributo* vida = m.atributo(A_VIDA);
  const std::uint32_t pedida = vida && vida->valor.size() >= 4
                                   ? le_32(vida->valor, 0)
                                   : static_cast<std::uint32_t>(TURN_VIDA);
  const std::uint32_t concedida = std::min(pedida, static_cast<std::uint32_t>(TURN_VIDA_MAXIMA));
  if (concedida == 0) {
    std::lock_guard<std::mutex> g(_trava);
    _apaga(a);
  } else {
    a->second.fim = _arredores.relogio() + concedida;
  }
  return _responde(REFRESH, m.tid, {{A_VIDA, bytes_de_32(concedida)}}, _credencial.chave);
}

void Retransmissor::_do_par(Alocacao& a, const Transporte& par, Vista dados) {
  const double agora = _arredores.relogio();
  if (!a.permite(par.ip, agora)) return;
  if (const std::optional<std::uint16_t> numero = a.canal_para(par, agora)) {
    a.escuta->envia_para(como_bytes(dados_de_canal(*numero, dados)), a.cliente);
    return;
  }
  Transacao tid;
  plataforma::bytes_aleatorios(tid);
  const Bytes indicacao = _monta(
      DATA | C_INDICACAO, tid,
      {{A_PAR, _xor_endereco(par.ip, par.porta)}, {A_DADOS, Bytes(dados.begin(), dados.end())}},
      std::nullopt);
  a.escuta->envia_para(como_bytes(indicacao), a.cliente);
}

}  // namespace canais
