#include "servidor/rede/mdns.h"

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "plataforma/despertador.h"
#include "plataforma/multicast.h"
#include "plataforma/relogio.h"

namespace rede {
namespace {

// RFC 6762 section 8: three probes 250 ms apart after a random wait of up to
// 250 ms; the name is ours 250 ms after the third without an objection.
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
// Section 11: sent with IP TTL 255, so receivers can tell link-local traffic.
constexpr int TTL_IP = 255;
// Section 17: the largest mDNS message.
constexpr std::size_t MAX_PACOTE = 9000;

const char* const FECHADO = "o respondedor mDNS está fechado";

// One address per adapter, loopback left out: that is one interface each.
std::vector<std::string> interfaces_do_mapa(const MapaDePlacas& mapa) {
  std::vector<std::string> enderecos;
  std::vector<std::string> placas;
  for (const auto& [endereco, placa] : mapa) {
    const auto ip = ipv4_de(endereco);
    if (!ip || loopback(*ip)) continue;
    if (placa) {
      if (std::find(placas.begin(), placas.end(), *placa) != placas.end()) continue;
      placas.push_back(*placa);
    }
    enderecos.push_back(endereco);
  }
  return enderecos;
}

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

}  // namespace

class Respondedor::Laco {
 public:
  explicit Laco(FonteDeInterfaces fonte)
      : _fonte(std::move(fonte)), _sorteio(std::random_device{}()) {
    _soquete = plataforma::Soquete::udp();
    plataforma::compartilha_porta(_soquete);
    _soquete.liga("0.0.0.0", PORTA_MDNS);
    plataforma::prepara_multicast(_soquete, TTL_IP);
    _linha = std::thread([this] { corre(); });
  }

  ~Laco() { para(); }

  // Runs `faz` on the responder thread with the promise that the caller
  // waits on; fails it when the responder is or gets closed.
  template <typename T, typename F>
  T pede(F faz) {
    auto p = std::make_shared<std::promise<T>>();
    auto f = p->get_future();
    {
      std::lock_guard<std::mutex> g(_trava_das_tarefas);
      if (_parado) throw std::runtime_error(FECHADO);
      _tarefas.push_back([p, faz](bool vivo) {
        if (!vivo) return p->set_exception(std::make_exception_ptr(std::runtime_error(FECHADO)));
        try {
          faz(p);
        } catch (...) {
          p->set_exception(std::current_exception());
        }
      });
    }
    _despertador.acorda();
    return f.get();
  }

  void para() {
    {
      std::lock_guard<std::mutex> g(_trava_das_tarefas);
      _parar = true;
    }
    _despertador.acorda();
    if (_linha.joinable()) _linha.join();
  }

  // ---- what the public operations do, on the responder thread ----

  void comeca_registro(const Servico& s, std::shared_ptr<std::promise<Servico>> pronto) {
    auto registros = registros_de(s);
    atualiza_interfaces();
    Entrada e;
    e.configurado = e.atual = s;
    e.registros = std::move(registros);
    e.proximo = plataforma::monotonico() + sorteia(0, ESPERA_ANTES_DE_SONDAR);
    e.pronto = std::move(pronto);
    _entradas.push_back(std::move(e));
  }

  void retira(const std::optional<Servico>& s) {
    std::vector<dns::Registro> adeus;
    for (auto it = _entradas.begin(); it != _entradas.end();) {
      if (s && !dns::mesmo_nome(nome_da_instancia(it->atual), nome_da_instancia(*s))) {
        ++it;
        continue;
      }
      if (it->fase != Fase::SONDANDO)
        for (const auto& r : it->registros)
          if (!std::any_of(adeus.begin(), adeus.end(), [&](const auto& x) { return x == r; }))
            adeus.push_back(r);
      falha_registro(*it, std::runtime_error("o registro foi retirado"));
      it = _entradas.erase(it);
    }
    // Records that another service still holds stay.
    const auto zona_que_fica = zona();
    std::erase_if(adeus, [&](const dns::Registro& r) {
      return std::any_of(zona_que_fica.begin(), zona_que_fica.end(), [&](const dns::Registro& z) {
        return chave_do_registro(z) == chave_do_registro(r);
      });
    });
    if (adeus.empty()) return;
    for (const auto& r : adeus) _ultimo_multicast.erase(chave_do_registro(r));
    envia_em_todas(anuncio(com_ttl_zero(std::move(adeus))));
  }

 private:
  enum class Fase { SONDANDO, ANUNCIANDO, NO_AR };

  struct Entrada {
    Servico configurado;
    Servico atual;  // under the instance name being tried
    std::vector<dns::Registro> registros;
    Fase fase = Fase::SONDANDO;
    int tentativa = 1;
    int enviados = 0;  // probes or announcements of the current phase
    double proximo = 0;
    std::shared_ptr<std::promise<Servico>> pronto;  // until the registration is over
  };

  // A multicast answer waiting for its moment.
  struct Adiada {
    double quando;
    std::string interface;
    dns::Mensagem mensagem;
    double intervalo;  // the least time between two multicasts of a record
  };

  // Thread entry: an exception that got here would end the process.
  void corre() noexcept {
    try {
      for (;;) {
        {
          std::lock_guard<std::mutex> g(_trava_das_tarefas);
          if (_parar) break;
        }
        um_passo();
      }
    } catch (const std::exception& e) {
      _erro_fatal = e.what();
    }
    encerra();
  }

  void um_passo() {
    const auto prazo = proximo_prazo();
    const double espera = prazo ? std::max(0.0, *prazo - plataforma::monotonico()) : -1.0;
    const plataforma::Soquete* soquetes[] = {&_soquete, &_despertador.soquete()};
    for (std::size_t i : plataforma::prontos_para_ler(soquetes, espera)) {
      if (i == 0) {
        le_pacotes();
      } else {
        _despertador.esvazia();
        roda_tarefas(true);
      }
    }
    cumpre_prazos(plataforma::monotonico());
  }

  void encerra() noexcept {
    {
      std::lock_guard<std::mutex> g(_trava_das_tarefas);
      _parado = true;
    }
    roda_tarefas(false);
    const std::runtime_error motivo(_erro_fatal.empty() ? FECHADO : _erro_fatal);
    for (auto& e : _entradas) falha_registro(e, motivo);
    _entradas.clear();
  }

  void roda_tarefas(bool vivo) {
    std::vector<std::function<void(bool)>> tarefas;
    {
      std::lock_guard<std::mutex> g(_trava_das_tarefas);
      tarefas.swap(_tarefas);
    }
    for (auto& t : tarefas) t(vivo);
  }

  std::optional<double> proximo_prazo() const {
    std::optional<double> p;
    auto considera = [&](double t) { p = p ? std::min(*p, t) : t; };
    for (const auto& e : _entradas)
      if (e.fase != Fase::NO_AR) considera(e.proximo);
    for (const auto& a : _adiadas) considera(a.quando);
    return p;
  }

  void le_pacotes() {
    for (;;) {
      std::optional<plataforma::Chegada> c;
      try {
        c = plataforma::recebe_com_interface(_soquete, _pacote);
      } catch (const std::system_error&) {
        return;  // a receive error belongs to no packet worth keeping
      }
      if (!c) return;
      if (c->cortada) continue;
      try {
        trata(*c, std::span(_pacote).first(c->tamanho));
      } catch (const std::exception&) {
        // A reply that could not go out; the asker will ask again.
      }
    }
  }

  void trata(const plataforma::Chegada& c, std::span<const std::byte> bytes) {
    const auto m = dns::le(bytes);
    // Section 18: other operation and response codes are not for us.
    if (!m || (m->flags & (dns::MASCARA_OPCODE | dns::MASCARA_RCODE))) return;
    if (m->flags & dns::FLAG_RESPOSTA) {
      // Section 11: responses come from port 5353, or they are not mDNS.
      if (c.origem.porta == PORTA_MDNS) trata_resposta(*m);
    } else {
      trata_consulta(*m, c);
    }
  }

  void trata_resposta(const dns::Mensagem& m) {
    const double agora = plataforma::monotonico();
    for (auto it = _entradas.begin(); it != _entradas.end();) {
      bool desiste = false;
      if (it->fase == Fase::SONDANDO) {
        const auto nossos = da_instancia(*it);
        const auto conflitante = [&](const dns::Registro& r) { return conflita(r, nossos); };
        if (std::any_of(m.respostas.begin(), m.respostas.end(), conflitante) ||
            std::any_of(m.adicionais.begin(), m.adicionais.end(), conflitante))
          desiste = !renomeia(*it, agora);
      }
      it = desiste ? _entradas.erase(it) : std::next(it);
    }
  }

  // Another host holds the name: the next name, probed from the start. False
  // when the next name cannot be used, which ends the registration.
  bool renomeia(Entrada& e, double agora) {
    _conflitos.push_back(agora);
    while (!_conflitos.empty() && _conflitos.front() < agora - JANELA_DOS_CONFLITOS)
      _conflitos.pop_front();
    const std::string nome = instancia_da_tentativa(e.configurado.instancia, ++e.tentativa);
    if (const auto erro = erro_da_instancia(nome)) {
      falha_registro(e, std::invalid_argument(*erro));
      return false;
    }
    e.atual.instancia = nome;
    e.registros = registros_de(e.atual);
    e.enviados = 0;
    e.proximo = agora + (_conflitos.size() >= CONFLITOS_SEGUIDOS ? ESPERA_APOS_CONFLITOS : 0.0) +
                sorteia(0, ESPERA_ANTES_DE_SONDAR);
    return true;
  }

  void trata_consulta(const dns::Mensagem& m, const plataforma::Chegada& c) {
    const double agora = plataforma::monotonico();
    const bool legado = c.origem.porta != PORTA_MDNS;
    if (!legado) desempata_sondas(m, agora);
    const auto registros = zona();
    if (registros.empty()) return;

    auto r = responde(m, legado, registros, [&](const dns::Registro& x) {
      return multicast_desde(x, c.interface, agora - x.ttl / 4.0);
    });
    if (!r.unicast.respostas.empty()) _soquete.envia_para(dns::escreve(r.unicast), c.origem);

    // Someone probing for a name of ours is answered at once, and sooner again.
    Adiada a{agora, c.interface, std::move(r.multicast),
             m.autoridade.empty() ? INTERVALO_DO_MULTICAST : INTERVALO_DA_DEFESA};
    if (!tira_recentes(a, agora)) return;
    const bool compartilhada = std::any_of(a.mensagem.respostas.begin(), a.mensagem.respostas.end(),
                                           [](const dns::Registro& x) { return !x.cache_flush; });
    if (compartilhada) {
      a.quando += sorteia(ATRASO_MINIMO, ATRASO_MAXIMO);
      _adiadas.push_back(std::move(a));
    } else {
      envia_multicast(a.interface, a.mensagem);
    }
  }

  // Leaves out the answers already multicast on the interface within the
  // interval; false when none is left.
  bool tira_recentes(Adiada& a, double agora) const {
    std::erase_if(a.mensagem.respostas, [&](const dns::Registro& x) {
      return multicast_desde(x, a.interface, agora - a.intervalo);
    });
    return !a.mensagem.respostas.empty();
  }

  // Another host probing the name we are probing: the later records win,
  // and the loser probes again a second later (section 8.2).
  void desempata_sondas(const dns::Mensagem& m, double agora) {
    for (auto& e : _entradas) {
      if (e.fase != Fase::SONDANDO) continue;
      const dns::Nome nome = nome_da_instancia(e.atual);
      std::vector<dns::Registro> deles;
      for (const auto& r : m.autoridade)
        if (dns::mesmo_nome(r.nome, nome)) deles.push_back(r);
      if (!deles.empty() && desempata(da_instancia(e), deles) == Desempate::PERDEMOS) {
        e.enviados = 0;
        e.proximo = agora + ESPERA_DO_PERDEDOR;
      }
    }
  }

  void cumpre_prazos(double agora) {
    for (auto it = _entradas.begin(); it != _entradas.end();) {
      bool desiste = false;
      if (it->fase != Fase::NO_AR && it->proximo <= agora) {
        try {
          avanca(*it, agora);
        } catch (const std::exception& e) {
          falha_registro(*it, std::runtime_error(e.what()));
          desiste = true;
        }
      }
      it = desiste ? _entradas.erase(it) : std::next(it);
    }
    for (auto it = _adiadas.begin(); it != _adiadas.end();) {
      if (it->quando > agora) {
        ++it;
        continue;
      }
      try {
        // Another answer may have carried the same records meanwhile.
        if (tira_recentes(*it, agora)) envia_multicast(it->interface, it->mensagem);
      } catch (const std::system_error&) {
        // The interface went away since the query came in.
      }
      it = _adiadas.erase(it);
    }
  }

  void avanca(Entrada& e, double agora) {
    if (e.fase == Fase::SONDANDO) {
      if (e.enviados < SONDAS) {
        envia_em_todas(sonda(e));
        ++e.enviados;
        e.proximo = agora + INTERVALO_DAS_SONDAS;
        return;
      }
      e.fase = Fase::ANUNCIANDO;
      e.enviados = 0;
    }
    envia_em_todas(anuncio(e.registros));
    if (++e.enviados < ANUNCIOS) {
      e.proximo = agora + INTERVALO_DOS_ANUNCIOS;
      return;
    }
    e.fase = Fase::NO_AR;
    e.pronto->set_value(e.atual);
    e.pronto.reset();
  }

  // The records at the instance name: what probing claims. The host's own
  // records are not probed for, since a conflict there could not be solved
  // by renaming the instance.
  static std::vector<dns::Registro> da_instancia(const Entrada& e) {
    const dns::Nome nome = nome_da_instancia(e.atual);
    std::vector<dns::Registro> rs;
    for (const auto& r : e.registros)
      if (dns::mesmo_nome(r.nome, nome)) rs.push_back(r);
    return rs;
  }

  // Section 8.1: a question of type ANY for the name, asking for a unicast
  // answer, with the records we mean to own in the authority section.
  static dns::Mensagem sonda(const Entrada& e) {
    dns::Mensagem m;
    m.perguntas.push_back({nome_da_instancia(e.atual), dns::TIPO_QUALQUER, dns::CLASSE_IN, true});
    m.autoridade = da_instancia(e);
    return m;
  }

  // The records answered for: those of services past probing.
  std::vector<dns::Registro> zona() const {
    std::vector<dns::Registro> z;
    for (const auto& e : _entradas)
      if (e.fase != Fase::SONDANDO)
        for (const auto& r : e.registros)
          if (std::none_of(z.begin(), z.end(), [&](const auto& x) { return x == r; }))
            z.push_back(r);
    return z;
  }

  void atualiza_interfaces() {
    const auto mapa = _fonte();
    const auto novas = mapa ? interfaces_do_mapa(*mapa) : std::vector<std::string>{};
    for (const auto& velha : _interfaces)
      if (std::find(novas.begin(), novas.end(), velha) == novas.end())
        plataforma::sai_do_grupo(_soquete, GRUPO_MDNS, velha);
    std::vector<std::string> aceitas;
    std::string erro = "nenhuma interface IPv4";
    for (const auto& i : novas) {
      if (std::find(_interfaces.begin(), _interfaces.end(), i) != _interfaces.end()) {
        aceitas.push_back(i);
        continue;
      }
      try {
        plataforma::entra_no_grupo(_soquete, GRUPO_MDNS, i);
        aceitas.push_back(i);
      } catch (const std::system_error& e) {
        erro = e.what();
      }
    }
    _interfaces = std::move(aceitas);
    if (_interfaces.empty()) throw std::runtime_error("sem interface para o mDNS (" + erro + ")");
  }

  void envia_multicast(const std::string& interface, const dns::Mensagem& m) {
    if (interface.empty()) return envia_em_todas(m);
    const auto bytes = dns::escreve(m);
    plataforma::multicast_pela_interface(_soquete, interface);
    _soquete.envia_para(bytes, {GRUPO_MDNS, PORTA_MDNS});
    const double agora = plataforma::monotonico();
    for (const auto* secao : {&m.respostas, &m.adicionais})
      for (const auto& r : *secao)
        if (r.ttl > 0) _ultimo_multicast[chave_do_registro(r)][interface] = agora;
  }

  // On every interface; fails only when none took it.
  void envia_em_todas(const dns::Mensagem& m) {
    std::string erro = "nenhuma interface IPv4";
    bool foi = false;
    for (const auto& i : _interfaces) {
      try {
        envia_multicast(i, m);
        foi = true;
      } catch (const std::system_error& e) {
        erro = e.what();
      }
    }
    if (!foi) throw std::runtime_error("o mDNS não saiu por nenhuma interface (" + erro + ")");
  }

  bool multicast_desde(const dns::Registro& r, const std::string& interface, double desde) const {
    const auto it = _ultimo_multicast.find(chave_do_registro(r));
    if (it == _ultimo_multicast.end()) return false;
    const auto quando = it->second.find(interface);
    return quando != it->second.end() && quando->second >= desde;
  }

  static void falha_registro(Entrada& e, const std::exception& motivo) {
    if (!e.pronto) return;
    e.pronto->set_exception(std::make_exception_ptr(std::runtime_error(motivo.what())));
    e.pronto.reset();
  }

  double sorteia(double de, double ate) {
    return std::uniform_real_distribution<double>(de, ate)(_sorteio);
  }

  FonteDeInterfaces _fonte;
  plataforma::Soquete _soquete;
  plataforma::Despertador _despertador;
  std::thread _linha;

  std::mutex _trava_das_tarefas;  // guards the three below
  std::vector<std::function<void(bool)>> _tarefas;
  bool _parar = false;
  bool _parado = false;

  // The responder thread's own.
  std::list<Entrada> _entradas;
  std::vector<std::string> _interfaces;
  std::deque<double> _conflitos;
  std::vector<Adiada> _adiadas;
  std::map<std::string, std::map<std::string, double>>
      _ultimo_multicast;  // record, interface: when
  std::mt19937 _sorteio;
  std::array<std::byte, MAX_PACOTE> _pacote;
  std::string _erro_fatal;
};

Respondedor::Respondedor(FonteDeInterfaces interfaces)
    : _laco(std::make_unique<Laco>(std::move(interfaces))) {}

Respondedor::~Respondedor() = default;

Servico Respondedor::registra(const Servico& servico) {
  if (const auto erro = erro_da_instancia(servico.instancia)) throw std::invalid_argument(*erro);
  return _laco->pede<Servico>([this, servico](std::shared_ptr<std::promise<Servico>> p) {
    _laco->comeca_registro(servico, std::move(p));
  });
}

void Respondedor::retira(const Servico& servico) {
  _laco->pede<void>([this, servico](std::shared_ptr<std::promise<void>> p) {
    _laco->retira(servico);
    p->set_value();
  });
}

void Respondedor::retira_todos() {
  _laco->pede<void>([this](std::shared_ptr<std::promise<void>> p) {
    _laco->retira(std::nullopt);
    p->set_value();
  });
}

void Respondedor::fecha() { _laco->para(); }

}  // namespace rede
