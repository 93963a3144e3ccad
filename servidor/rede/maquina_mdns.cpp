#include "servidor/rede/maquina_mdns.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "servidor/rede/ipv4.h"

namespace rede {
namespace {

// RFC 6762 section 8: three probes 250 ms apart after a random wait of up to
// 250 ms; the names are ours 250 ms after the third without an objection.
constexpr int SONDAS = 3;
constexpr double INTERVALO_DAS_SONDAS = 0.25;
constexpr double ESPERA_ANTES_DE_SONDAR = 0.25;
// Section 8.2: the loser of a simultaneous probe tries again after a second.
constexpr double ESPERA_DO_PERDEDOR = 1.0;
// Section 8.1: after 15 conflicts within 10 s, probe at most every 5 s.
constexpr std::size_t CONFLITOS_SEGUIDOS = 15;
constexpr double JANELA_DOS_CONFLITOS = 10.0;
constexpr double ESPERA_APOS_CONFLITOS = 5.0;
// Section 8.3: at least two announcements one second apart.
constexpr int ANUNCIOS = 2;
constexpr double INTERVALO_DOS_ANUNCIOS = 1.0;
// Section 6: a record goes out by multicast at most once a second on one
// interface (four times a second to defend against a probe), and answers
// with shared records wait 20 to 120 ms so that several responders' answers
// come together.
constexpr double INTERVALO_DO_MULTICAST = 1.0;
constexpr double INTERVALO_DA_DEFESA = 0.25;
constexpr double ATRASO_MINIMO = 0.020;
constexpr double ATRASO_MAXIMO = 0.120;

std::vector<dns::Registro> com_ttl_zero(std::vector<dns::Registro> rs) {
  for (auto& r : rs) r.ttl = 0;
  return rs;
}

dns::Mensagem anuncio(std::vector<dns::Registro> registros) {
  dns::Mensagem m;
  m.flags = dns::FLAG_RESPOSTA | dns::FLAG_AUTORIDADE;
  m.respostas = std::move(registros);
  return m;
}

bool contem(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// The unique records at `nome` that probing claims: the instance's SRV and
// TXT, the host's A. The NSEC only denies other types, so claims nothing.
std::vector<dns::Registro> reivindicados(const std::vector<dns::Registro>& rs,
                                         const dns::Nome& nome) {
  std::vector<dns::Registro> v;
  for (const auto& r : rs)
    if (r.cache_flush && r.tipo != dns::TIPO_NSEC && dns::mesmo_nome(r.nome, nome)) v.push_back(r);
  return v;
}

// Section 8.1: questions of type ANY for both names, asking for multicast
// answers: a unicast answer to port 5353 reaches only one of the sockets
// that share the port, and another responder of this computer (avahi) may
// hold the other. The records we mean to own go in the authority section.
dns::Mensagem sonda(const Servico& s, const std::vector<dns::Registro>& registros) {
  const dns::Nome instancia = nome_da_instancia(s), host = dns::nome_de(s.host);
  dns::Mensagem m;
  m.perguntas.push_back({instancia, dns::TIPO_QUALQUER, dns::CLASSE_IN, false});
  m.perguntas.push_back({host, dns::TIPO_QUALQUER, dns::CLASSE_IN, false});
  m.autoridade = reivindicados(registros, instancia);
  for (auto& r : reivindicados(registros, host)) m.autoridade.push_back(std::move(r));
  return m;
}

}  // namespace

MaquinaMdns::MaquinaMdns(Sorteio sorteia) : _sorteia(std::move(sorteia)) {}

void MaquinaMdns::interfaces(double agora, std::vector<std::string> enderecos,
                             std::vector<plataforma::RedeLocal> redes) {
  const bool nova = std::any_of(enderecos.begin(), enderecos.end(),
                                [&](const std::string& i) { return !contem(_interfaces, i); });
  for (const auto& velha : _interfaces) {
    if (contem(enderecos, velha)) continue;
    std::erase_if(_adiadas, [&](const Adiada& a) { return a.interface == velha; });
    for (auto& [registro, por_interface] : _ultimo_multicast) por_interface.erase(velha);
  }
  _interfaces = std::move(enderecos);
  _redes = std::move(redes);
  if (!nova) return;
  // Section 8.3: the devices on a new link learn of us by announcements.
  for (auto& e : _entradas)
    if (e.fase != Fase::SONDANDO) {
      e.fase = Fase::ANUNCIANDO;
      e.enviados = 0;
      e.proximo = agora;
    }
}

void MaquinaMdns::registra(double agora, int id, const Servico& servico) {
  Entrada e;
  e.id = id;
  e.configurado = e.atual = servico;
  if (const auto erro = erro_da_instancia(servico.instancia))
    return _avisa(e, Desfecho::RECUSADO, *erro);
  try {
    e.registros = registros_de(servico);
  } catch (const std::invalid_argument& erro) {
    return _avisa(e, Desfecho::RECUSADO, erro.what());
  }
  if (_interfaces.empty())
    return _avisa(e, Desfecho::SEM_INTERFACE, "nenhuma interface IPv4 para o mDNS");
  e.proximo = agora + _sorteia(0, ESPERA_ANTES_DE_SONDAR);
  _entradas.push_back(std::move(e));
}

void MaquinaMdns::retira(double agora, std::optional<int> id) {
  std::vector<dns::Registro> adeus;
  for (auto it = _entradas.begin(); it != _entradas.end();) {
    if (id && it->id != *id) {
      ++it;
      continue;
    }
    if (it->fase != Fase::SONDANDO)
      for (const auto& r : it->registros)
        if (std::none_of(adeus.begin(), adeus.end(), [&](const auto& x) { return x == r; }))
          adeus.push_back(r);
    if (!it->concluido) _avisa(*it, Desfecho::RETIRADO, "o registro foi retirado");
    it = _entradas.erase(it);
  }
  // Records that another service still holds stay.
  const auto zona_que_fica = _zona();
  std::erase_if(adeus, [&](const dns::Registro& r) {
    return std::any_of(zona_que_fica.begin(), zona_que_fica.end(), [&](const dns::Registro& z) {
      return chave_do_registro(z) == chave_do_registro(r);
    });
  });
  if (adeus.empty()) return;
  for (const auto& r : adeus) _ultimo_multicast.erase(chave_do_registro(r));
  _em_todas(anuncio(com_ttl_zero(std::move(adeus))), agora);
}

void MaquinaMdns::recebe(double agora, const Pacote& p) {
  // Sections 5.5 and 11: what came to one of our addresses from a source on
  // none of our networks is from off the link; the group is link-local.
  if (!p.ao_grupo && !_na_rede_local(p.origem.ip)) return;
  const auto m = dns::le(p.bytes);
  // Section 18: other operation and response codes are not for us.
  if (!m || (m->flags & (dns::MASCARA_OPCODE | dns::MASCARA_RCODE))) return;
  if (m->flags & dns::FLAG_RESPOSTA) {
    // Section 11: responses come from port 5353, or they are not mDNS.
    if (p.origem.porta == PORTA_MDNS) _trata_resposta(*m, agora);
  } else {
    _trata_consulta(*m, p, agora);
  }
}

void MaquinaMdns::_trata_resposta(const dns::Mensagem& m, double agora) {
  std::vector<dns::Registro> recebidos = m.respostas;
  recebidos.insert(recebidos.end(), m.adicionais.begin(), m.adicionais.end());
  for (auto it = _entradas.begin(); it != _entradas.end();) {
    bool fica = true;
    if (it->fase == Fase::SONDANDO) {
      // Section 8.1: a probing host defers to the one that holds the name.
      const dns::Nome instancia = nome_da_instancia(it->atual);
      const dns::Nome host = dns::nome_de(it->atual.host);
      bool da_instancia = false, do_host = false;
      for (const auto& r : recebidos)
        if (conflita(r, it->registros)) {
          da_instancia |= dns::mesmo_nome(r.nome, instancia);
          do_host |= dns::mesmo_nome(r.nome, host);
        }
      if (da_instancia || do_host) fica = _renomeia(*it, da_instancia, do_host, agora);
    } else if (std::any_of(recebidos.begin(), recebidos.end(),
                           [&](const dns::Registro& r) { return contradiz(r, it->registros); })) {
      // Section 9: a name we hold is claimed again; probing decides.
      _sonda_de_novo(*it, agora);
    }
    it = fica ? std::next(it) : _entradas.erase(it);
  }
}

void MaquinaMdns::_sonda_de_novo(Entrada& e, double agora) {
  _conflitos.push_back(agora);
  while (!_conflitos.empty() && _conflitos.front() < agora - JANELA_DOS_CONFLITOS)
    _conflitos.pop_front();
  e.fase = Fase::SONDANDO;
  e.enviados = 0;
  e.proximo = agora + (_conflitos.size() >= CONFLITOS_SEGUIDOS ? ESPERA_APOS_CONFLITOS : 0.0) +
              _sorteia(0, ESPERA_ANTES_DE_SONDAR);
}

// Another host holds a name: the next one, probed from the start. False
// when the next instance name cannot be used, which ends the registration.
bool MaquinaMdns::_renomeia(Entrada& e, bool instancia, bool host, double agora) {
  Servico novo = e.atual;
  if (instancia) {
    novo.instancia = instancia_da_tentativa(e.configurado.instancia, ++e.tentativa_da_instancia);
    if (const auto erro = erro_da_instancia(novo.instancia)) {
      e.atual = novo;
      _avisa(e, Desfecho::RECUSADO, *erro);
      return false;
    }
  }
  if (host) novo.host = host_da_tentativa(e.configurado.host, ++e.tentativa_do_host);
  e.atual = std::move(novo);
  e.registros = registros_de(e.atual);
  _sonda_de_novo(e, agora);
  return true;
}

void MaquinaMdns::_trata_consulta(const dns::Mensagem& m, const Pacote& p, double agora) {
  const bool legado = p.origem.porta != PORTA_MDNS;
  if (!legado) _desempata_sondas(m, agora);
  const auto registros = _zona();
  if (registros.empty()) return;

  auto r = responde(m, legado, registros, [&](const dns::Registro& x) {
    return _multicast_desde(x, p.interface, agora - x.ttl / 4.0);
  });
  if (!r.unicast.respostas.empty()) _envios.push_back({p.interface, p.origem, r.unicast});

  // Someone probing for a name of ours is answered at once, and sooner again.
  Adiada a{agora, p.interface, std::move(r.multicast),
           m.autoridade.empty() ? INTERVALO_DO_MULTICAST : INTERVALO_DA_DEFESA};
  if (!_tira_recentes(a, agora)) return;
  const bool compartilhada = std::any_of(a.mensagem.respostas.begin(), a.mensagem.respostas.end(),
                                         [](const dns::Registro& x) { return !x.cache_flush; });
  if (compartilhada) {
    a.quando += _sorteia(ATRASO_MINIMO, ATRASO_MAXIMO);
    _adiadas.push_back(std::move(a));
  } else {
    _multicast(a.interface, a.mensagem, agora);
  }
}

// Leaves out the answers already multicast on the interface within the
// interval; false when none is left.
bool MaquinaMdns::_tira_recentes(Adiada& a, double agora) const {
  std::erase_if(a.mensagem.respostas, [&](const dns::Registro& x) {
    return _multicast_desde(x, a.interface, agora - a.intervalo);
  });
  return !a.mensagem.respostas.empty();
}

// Another host probing a name we are probing: the later records win, and
// the loser probes again a second later (section 8.2).
void MaquinaMdns::_desempata_sondas(const dns::Mensagem& m, double agora) {
  for (auto& e : _entradas) {
    if (e.fase != Fase::SONDANDO) continue;
    for (const dns::Nome& nome : {nome_da_instancia(e.atual), dns::nome_de(e.atual.host)}) {
      std::vector<dns::Registro> deles;
      for (const auto& r : m.autoridade)
        if (dns::mesmo_nome(r.nome, nome)) deles.push_back(r);
      if (!deles.empty() &&
          desempata(reivindicados(e.registros, nome), deles) == Desempate::PERDEMOS) {
        e.enviados = 0;
        e.proximo = agora + ESPERA_DO_PERDEDOR;
        break;
      }
    }
  }
}

void MaquinaMdns::avanca(double agora) {
  for (auto& e : _entradas)
    if (e.fase != Fase::NO_AR && e.proximo <= agora) _avanca(e, agora);
  for (auto it = _adiadas.begin(); it != _adiadas.end();) {
    if (it->quando > agora) {
      ++it;
      continue;
    }
    // Another answer may have carried the same records meanwhile.
    if (_tira_recentes(*it, agora)) _multicast(it->interface, it->mensagem, agora);
    it = _adiadas.erase(it);
  }
}

void MaquinaMdns::_avanca(Entrada& e, double agora) {
  if (e.fase == Fase::SONDANDO) {
    if (e.enviados < SONDAS) {
      _em_todas(sonda(e.atual, e.registros), agora);
      ++e.enviados;
      e.proximo = agora + INTERVALO_DAS_SONDAS;
      return;
    }
    e.fase = Fase::ANUNCIANDO;
    e.enviados = 0;
    e.sondou = true;
  }
  _em_todas(anuncio(e.registros), agora);
  if (++e.enviados < ANUNCIOS) {
    e.proximo = agora + INTERVALO_DOS_ANUNCIOS;
    return;
  }
  e.fase = Fase::NO_AR;
  if (e.sondou) {
    e.sondou = false;
    e.concluido = true;
    _avisa(e, Desfecho::REGISTRADO);
  }
}

std::optional<double> MaquinaMdns::prazo() const {
  std::optional<double> p;
  auto considera = [&](double t) { p = p ? std::min(*p, t) : t; };
  for (const auto& e : _entradas)
    if (e.fase != Fase::NO_AR) considera(e.proximo);
  for (const auto& a : _adiadas) considera(a.quando);
  return p;
}

std::vector<Envio> MaquinaMdns::tira_envios() { return std::exchange(_envios, {}); }
std::vector<Aviso> MaquinaMdns::tira_avisos() { return std::exchange(_avisos, {}); }

// The records answered for: those of services past probing.
std::vector<dns::Registro> MaquinaMdns::_zona() const {
  std::vector<dns::Registro> z;
  for (const auto& e : _entradas)
    if (e.fase != Fase::SONDANDO)
      for (const auto& r : e.registros)
        if (std::none_of(z.begin(), z.end(), [&](const auto& x) { return x == r; })) z.push_back(r);
  return z;
}

bool MaquinaMdns::_na_rede_local(const std::string& ip) const {
  const auto de = ipv4_de(ip);
  if (!de) return false;
  return std::any_of(_redes.begin(), _redes.end(), [&](const plataforma::RedeLocal& r) {
    const auto nossa = ipv4_de(r.endereco);
    if (!nossa || r.prefixo < 0 || r.prefixo > 32) return false;
    const std::uint32_t mascara = r.prefixo == 0 ? 0 : ~std::uint32_t{0} << (32 - r.prefixo);
    return (*de & mascara) == (*nossa & mascara);
  });
}

void MaquinaMdns::_multicast(const std::string& interface, const dns::Mensagem& m, double agora) {
  if (interface.empty()) return _em_todas(m, agora);
  _envios.push_back({interface, std::nullopt, m});
  for (const auto* secao : {&m.respostas, &m.adicionais})
    for (const auto& r : *secao)
      if (r.ttl > 0) _ultimo_multicast[chave_do_registro(r)][interface] = agora;
}

void MaquinaMdns::_em_todas(const dns::Mensagem& m, double agora) {
  for (const auto& i : _interfaces) _multicast(i, m, agora);
}

bool MaquinaMdns::_multicast_desde(const dns::Registro& r, const std::string& interface,
                                   double desde) const {
  const auto it = _ultimo_multicast.find(chave_do_registro(r));
  if (it == _ultimo_multicast.end()) return false;
  const auto quando = it->second.find(interface);
  return quando != it->second.end() && quando->second >= desde;
}

void MaquinaMdns::_avisa(const Entrada& e, Desfecho d, std::string motivo) {
  _avisos.push_back({e.id, d, e.atual, std::move(motivo)});
}

}  // namespace rede
