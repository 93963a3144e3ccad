#include "servidor/rede/mdns.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "plataforma/despertador.h"
#include "plataforma/multicast.h"
#include "plataforma/relogio.h"

namespace rede {
namespace {

// RFC 6762 section 11: sent with IP TTL 255, so receivers can tell
// link-local traffic. Section 17: the largest mDNS message.
constexpr int TTL_IP = 255;
constexpr std::size_t MAX_PACOTE = 9000;
// How often the interfaces are read again, as the server's other loops do.
constexpr double PERIODO_DAS_INTERFACES = 5.0;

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

// A caller's request and, once the responder thread has carried it out,
// its outcome. Both sides touch it only under the loop's lock.
struct Pedido {
  enum class Tipo { REGISTRA, RETIRA };
  Pedido(Tipo t, std::optional<int> i, Servico s) : tipo(t), id(i), servico(std::move(s)) {}
  Tipo tipo;
  std::optional<int> id;  // RETIRA: none withdraws all
  Servico servico;        // REGISTRA
  bool pronto = false;
  Aviso aviso;       // REGISTRA
  std::string erro;  // RETIRA
};

}  // namespace

class Respondedor::Laco {
 public:
  Laco(FonteDeInterfaces fonte, DepoisDoRegistro depois)
      : _fonte(std::move(fonte)),
        _depois(std::move(depois)),
        _maquina([sorteio = std::mt19937(std::random_device{}())](double de, double ate) mutable {
          return std::uniform_real_distribution<double>(de, ate)(sorteio);
        }) {
    _soquete = plataforma::Soquete::udp();
    plataforma::compartilha_porta(_soquete);
    _soquete.liga("0.0.0.0", PORTA_MDNS);
    plataforma::prepara_multicast(_soquete, TTL_IP);
    _linha = std::thread([this] { corre(); });
  }

  ~Laco() { para(); }

  // Hands `p` to the responder thread and waits for its outcome; when the
  // responder is or gets closed, the outcome says so.
  Pedido pede(Pedido p) {
    auto pedido = std::make_shared<Pedido>(std::move(p));
    std::unique_lock<std::mutex> g(_trava);
    if (_parado) {
      conclui_fechado(*pedido);
      return *pedido;
    }
    _pedidos.push_back(pedido);
    g.unlock();
    try {
      _despertador.acorda();
    } catch (const std::system_error&) {
      // Then it is served when the loop wakes by itself, within 5 s.
    }
    g.lock();
    _concluido.wait(g, [&] { return pedido->pronto; });
    return *pedido;
  }

  void para() {
    {
      std::lock_guard<std::mutex> g(_trava);
      _parar = true;
    }
    try {
      _despertador.acorda();
    } catch (const std::system_error&) {
      // The loop sees the stop when it wakes by itself, within 5 s.
    }
    if (_linha.joinable()) _linha.join();
  }

 private:
  // Thread entry: an exception that got here would end the process.
  void corre() noexcept {
    std::string fim = FECHADO;
    try {
      le_interfaces(plataforma::monotonico());
      for (;;) {
        {
          std::lock_guard<std::mutex> g(_trava);
          if (_parar) break;
        }
        um_passo();
      }
    } catch (const std::exception& e) {
      fim = e.what();
    }
    encerra(fim);
  }

  void um_passo() {
    double ate = _proxima_leitura;
    if (const auto p = _maquina.prazo()) ate = std::min(ate, *p);
    const double espera = std::max(0.0, ate - plataforma::monotonico());
    const plataforma::Soquete* soquetes[] = {&_soquete, &_despertador.soquete()};
    for (std::size_t i : plataforma::prontos_para_ler(soquetes, espera)) {
      if (i == 0) le_pacotes();
      if (i == 1) _despertador.esvazia();
    }
    atende_pedidos();
    const double agora = plataforma::monotonico();
    if (agora >= _proxima_leitura) le_interfaces(agora);
    _maquina.avanca(agora);
    despacha();
  }

  void encerra(const std::string& motivo) noexcept {
    std::lock_guard<std::mutex> g(_trava);
    _parado = true;
    _motivo_do_fim = motivo;
    for (auto& p : _pedidos) conclui_fechado(*p);
    _pedidos.clear();
    for (auto& [id, p] : _esperando) conclui_fechado(*p);
    _esperando.clear();
    _concluido.notify_all();
  }

  // REQUIRES: _trava held.
  void conclui_fechado(Pedido& p) const {
    const std::string motivo = _motivo_do_fim.empty() ? FECHADO : _motivo_do_fim;
    p.aviso = {0, Desfecho::FECHADO, p.servico, motivo};
    p.erro = motivo;
    p.pronto = true;
  }

  void atende_pedidos() {
    std::deque<std::shared_ptr<Pedido>> pedidos;
    {
      std::lock_guard<std::mutex> g(_trava);
      pedidos.swap(_pedidos);
    }
    for (auto& p : pedidos) {
      // What goes out now goes by the interfaces there are now.
      const double agora = plataforma::monotonico();
      le_interfaces(agora);
      if (p->tipo == Pedido::Tipo::REGISTRA) {
        const int id = _proximo_id++;
        _esperando[id] = p;
        _maquina.registra(agora, id, p->servico);
        despacha();
      } else {
        _maquina.retira(agora, p->id);
        const auto erro = despacha();
        std::lock_guard<std::mutex> g(_trava);
        p->erro = erro;
        p->pronto = true;
        _concluido.notify_all();
      }
    }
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
      _maquina.recebe(plataforma::monotonico(),
                      {std::span(_pacote).first(c->tamanho), c->origem, c->interface, c->ao_grupo});
    }
  }

  // Joins the group on the interfaces that came, leaves those that went.
  void le_interfaces(double agora) {
    _proxima_leitura = agora + PERIODO_DAS_INTERFACES;
    std::shared_ptr<const MapaDePlacas> mapa;
    try {
      mapa = _fonte();
    } catch (const std::exception&) {
      return;  // the set stays as it was until the next reading
    }
    const auto novas = mapa ? interfaces_do_mapa(*mapa) : std::vector<std::string>{};
    for (const auto& velha : _interfaces)
      if (std::find(novas.begin(), novas.end(), velha) == novas.end())
        plataforma::sai_do_grupo(_soquete, GRUPO_MDNS, velha);
    // Joined again at every reading: a link made anew under the same address
    // has lost the membership, and joining twice is no error.
    std::vector<std::string> aceitas;
    for (const auto& i : novas) {
      try {
        plataforma::entra_no_grupo(_soquete, GRUPO_MDNS, i);
        aceitas.push_back(i);
      } catch (const std::system_error&) {
        // Gone already, or not for multicast: tried again at the next reading.
      }
    }
    _interfaces = aceitas;
    try {
      _redes = plataforma::redes_locais();
    } catch (const std::system_error&) {
      // The networks of the last reading still tell on-link askers.
    }
    _maquina.interfaces(agora, std::move(aceitas), _redes);
  }

  // Sends what the machine has to send and hands over its outcomes. The
  // error text when messages were due and none went out, else empty.
  std::string despacha() {
    int foram = 0, falharam = 0;
    std::string erro;
    for (const auto& e : _maquina.tira_envios()) {
      try {
        const auto bytes = dns::escreve(e.mensagem);
        if (e.para) {
          _soquete.envia_para(bytes, *e.para);
        } else {
          plataforma::multicast_pela_interface(_soquete, e.interface);
          _soquete.envia_para(bytes, {GRUPO_MDNS, PORTA_MDNS});
        }
        ++foram;
      } catch (const std::exception& x) {
        ++falharam;
        erro = x.what();
        _proxima_leitura = 0;  // an interface may have gone: read them again
      }
    }
    for (const auto& a : _maquina.tira_avisos()) entrega(a);
    if (foram > 0 || falharam == 0) return {};
    return "o mDNS não saiu por nenhuma interface (" + erro + ")";
  }

  void entrega(const Aviso& a) {
    const auto it = _esperando.find(a.id);
    if (it == _esperando.end()) {
      if (!_depois) return;
      try {
        _depois(a);
      } catch (const std::exception&) {
        // The owner's trouble; the responder goes on.
      }
      return;
    }
    std::lock_guard<std::mutex> g(_trava);
    it->second->aviso = a;
    it->second->pronto = true;
    _esperando.erase(it);
    _concluido.notify_all();
  }

  FonteDeInterfaces _fonte;
  DepoisDoRegistro _depois;
  plataforma::Soquete _soquete;
  plataforma::Despertador _despertador;
  std::thread _linha;

  std::mutex _trava;  // guards the four below and every Pedido's outcome
  std::condition_variable _concluido;
  std::deque<std::shared_ptr<Pedido>> _pedidos;
  bool _parar = false;
  bool _parado = false;
  std::string _motivo_do_fim;

  // The responder thread's own.
  MaquinaMdns _maquina;
  std::map<int, std::shared_ptr<Pedido>> _esperando;  // registrations not over yet
  int _proximo_id = 1;
  std::vector<std::string> _interfaces;
  std::vector<plataforma::RedeLocal> _redes;
  double _proxima_leitura = 0;
  std::array<std::byte, MAX_PACOTE> _pacote;
};

Respondedor::Respondedor(FonteDeInterfaces interfaces, DepoisDoRegistro depois)
    : _laco(std::make_unique<Laco>(std::move(interfaces), std::move(depois))) {}

Respondedor::~Respondedor() = default;

Aviso Respondedor::registra(const Servico& servico) {
  return _laco->pede({Pedido::Tipo::REGISTRA, std::nullopt, servico}).aviso;
}

std::string Respondedor::retira(int id) { return _laco->pede({Pedido::Tipo::RETIRA, id, {}}).erro; }

std::string Respondedor::retira_todos() {
  return _laco->pede({Pedido::Tipo::RETIRA, std::nullopt, {}}).erro;
}

void Respondedor::fecha() { _laco->para(); }

}  // namespace rede
