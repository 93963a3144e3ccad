#include "servidor/rede/interfaces.h"

#include <system_error>

#include "plataforma/perene.h"
#include "plataforma/relogio.h"
#include "plataforma/soquete.h"

namespace rede {
namespace {

constexpr double IDADE_MAXIMA_DO_MAPA = 5.0;  // seconds

// Any private address serves: connecting only picks the route.
constexpr const char* RUMO = "10.255.255.255";
constexpr std::uint16_t PORTA_DO_RUMO = 1;
constexpr const char* LOOPBACK_DO_ECO = "127.0.0.1";

}  // namespace

std::string ip_na_rede() {
  plataforma::Soquete s = plataforma::Soquete::udp();
  // On a 10.0.0.0/8 network the destination is that network's broadcast
  // address, which the system refuses to connect to without this option.
  s.permite_difusao();
  s.conecta(RUMO, PORTA_DO_RUMO);
  return s.local().ip;
}

Inventario::Fontes Inventario::fontes_do_sistema() {
  return {le_adaptadores, le_placas, raiz_do_sys(), plataforma::monotonico};
}

Inventario::Inventario() : Inventario(fontes_do_sistema()) {}

Inventario::Inventario(Fontes fontes) : _fontes(std::move(fontes)) {}

Inventario& Inventario::do_sistema() {
  static Inventario& unico = plataforma::perene<Inventario>();
  return unico;
}

std::shared_ptr<const MapaDePlacas> Inventario::interfaces() {
  std::shared_ptr<const MapaDePlacas> anterior;
  {
    std::lock_guard<std::mutex> g(_trava_do_mapa);
    if (_quando && _fontes.relogio() - *_quando <= IDADE_MAXIMA_DO_MAPA) return _mapa;
    anterior = _mapa;
  }
  std::shared_ptr<const MapaDePlacas> novo;
  try {
    novo = std::make_shared<const MapaDePlacas>(_fontes.adaptadores());
  } catch (const std::system_error&) {
    // Running out of descriptors, say: the last known addresses are a
    // better answer than none.
    novo = anterior ? anterior : std::make_shared<const MapaDePlacas>();
  }
  std::lock_guard<std::mutex> g(_trava_do_mapa);
  _quando = _fontes.relogio();
  _mapa = novo;
  return novo;
}

std::vector<std::string> Inventario::enderecos_privados() {
  // Held here: a range over `*interfaces()` would outlive the pointer that
  // keeps the map alive while another thread replaces the cache.
  const std::shared_ptr<const MapaDePlacas> mapa = interfaces();
  std::vector<std::string> privados;
  for (const auto& [ip, placa] : *mapa) {
    const std::optional<std::uint32_t> x = ipv4_de(ip);
    if (x && rede_local(ip) && !loopback(*x) && !enlace_local(*x)) privados.push_back(ip);
  }
  return privados;  // the map's order is the text order
}

std::vector<std::string> Inventario::enderecos_do_eco() {
  std::vector<std::string> enderecos{LOOPBACK_DO_ECO};
  for (std::string& ip : enderecos_privados()) enderecos.push_back(std::move(ip));
  return enderecos;
}

std::shared_ptr<const Placas> Inventario::placas_do_sistema() {
  const std::shared_ptr<const MapaDePlacas> mapa = interfaces();
  std::set<std::string> nomes;
  for (const auto& [ip, placa] : *mapa)
    if (placa) nomes.insert(*placa);
  {
    std::lock_guard<std::mutex> g(_trava_das_placas);
    if (_classificacao && _classificacao->nomes == nomes) return _classificacao->placas;
  }
  // Stored even when the tools failed: a failed reading is repeated only
  // when an adapter comes or goes.
  auto placas = std::make_shared<const Placas>(_fontes.placas());
  auto nova = std::make_shared<const Classificacao>(Classificacao{std::move(nomes), placas});
  std::lock_guard<std::mutex> g(_trava_das_placas);
  _classificacao = std::move(nova);
  return placas;
}

std::optional<std::string> Inventario::_nome_da_placa(std::string_view ip) {
  const std::optional<std::uint32_t> x = ipv4_de(ip);
  if (!x || loopback(*x)) return std::nullopt;
  const auto mapa = interfaces();
  const auto it = mapa->find(std::string(ip));
  if (it == mapa->end() || !it->second || it->second->empty()) return std::nullopt;
  return it->second;
}

bool Inventario::_fisica(const std::string& placa) {
  if (_fontes.sys) return fisica_no_sys(*_fontes.sys, placa);
  return contem_sem_caixa(placas_do_sistema()->fisicas, placa);
}

bool Inventario::_wifi(const std::string& placa) {
  if (_fontes.sys) return wifi_no_sys(*_fontes.sys, placa);
  return contem_sem_caixa(placas_do_sistema()->wifi, placa);
}

std::optional<bool> Inventario::virtual_de(std::string_view ip) {
  const std::optional<std::string> placa = _nome_da_placa(ip);
  if (!placa) return std::nullopt;
  return !_fisica(*placa);
}

// A physical adapter that is not Wi-Fi counts as wired; a virtual one (a
// bridge or a hotspot may still carry the real network) stays unknown.
std::optional<int> Inventario::cabo_de(std::string_view ip) {
  const std::optional<std::string> placa = _nome_da_placa(ip);
  if (!placa || !_fisica(*placa)) return std::nullopt;
  return _wifi(*placa) ? 0 : 1;
}

std::shared_ptr<const MapaDePlacas> interfaces() { return Inventario::do_sistema().interfaces(); }
std::vector<std::string> enderecos_privados() {
  return Inventario::do_sistema().enderecos_privados();
}
std::vector<std::string> enderecos_do_eco() { return Inventario::do_sistema().enderecos_do_eco(); }
std::shared_ptr<const Placas> placas_do_sistema() {
  return Inventario::do_sistema().placas_do_sistema();
}
std::optional<bool> virtual_de(std::string_view ip) {
  return Inventario::do_sistema().virtual_de(ip);
}
std::optional<int> cabo_de(std::string_view ip) { return Inventario::do_sistema().cabo_de(ip); }

}  // namespace rede
