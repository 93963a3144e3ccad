#include "servidor/canais/eco.h"

#include <array>
#include <cstddef>
#include <system_error>

#include "plataforma/erro.h"
#include "plataforma/registro.h"
#include "plataforma/relogio.h"
#include "servidor/canais/udp_de_servico.h"
#include "servidor/rede/interfaces.h"

namespace canais {
namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
constexpr std::size_t MAX_DATAGRAMA = 2048;  // longer ones come back truncated
constexpr int LOTE = 64;                     // datagrams per socket and wait
constexpr double ESPERA = 0.5;               // the longest wait, should a wake-up be lost
constexpr double VARREDURA = 5.0;            // how often the addresses are read again

}  // namespace

Arredores Eco::do_sistema() {
  return {plataforma::monotonico, [] { return rede::enderecos_do_eco(); }};
}

Eco::Eco(std::uint16_t porta, const plataforma::Evento& parar, Arredores arredores)
    : _porta(porta), _parar(parar), _arredores(std::move(arredores)) {
  _abre(LOOPBACK, true);
  _porta = _soquetes.at(LOOPBACK).local().porta;
  confere();
}

void Eco::_abre(const std::string& ip, bool obrigatorio) {
  try {
    _soquetes.emplace(ip, udp_de_servico(ip, _porta));
  } catch (const std::system_error& e) {
    if (obrigatorio) throw;
    if (_avisados.insert(ip).second)
      plataforma::registra("sem eco em " + ip + ":" + std::to_string(_porta) + ": " +
                           plataforma::texto_do_erro(e.code()));
  }
}

void Eco::confere() {
  const std::vector<std::string> lista = _arredores.enderecos();
  const std::set<std::string> queridos(lista.begin(), lista.end());
  std::erase_if(_soquetes, [&](const auto& par) {
    return par.first != LOOPBACK && !queridos.contains(par.first);
  });
  for (const std::string& ip : queridos)
    if (!_soquetes.contains(ip)) _abre(ip, false);
  _publica();
}

void Eco::_publica() {
  auto lista = std::make_shared<std::vector<std::string>>();
  for (const auto& [ip, soquete] : _soquetes) lista->push_back(ip);
  std::lock_guard<std::mutex> g(_trava_da_lista);
  _lista = std::move(lista);
}

std::vector<std::string> Eco::enderecos() const {
  std::lock_guard<std::mutex> g(_trava_da_lista);
  return _lista ? *_lista : std::vector<std::string>{};
}

void Eco::roda() {
  std::array<std::byte, MAX_DATAGRAMA> datagrama;
  std::vector<plataforma::Soquete*> soquetes;
  std::vector<const plataforma::Soquete*> vigiados;  // the sockets, then the waker
  auto lista_os_soquetes = [&] {
    soquetes.clear();
    for (auto& [ip, s] : _soquetes) soquetes.push_back(&s);
    vigiados.assign(soquetes.begin(), soquetes.end());
    vigiados.push_back(&_despertador.soquete());
  };
  lista_os_soquetes();
  double proxima_varredura = _arredores.relogio() + VARREDURA;

  while (!_parar.sinalizado()) {
    if (_arredores.relogio() >= proxima_varredura) {
      try {
        confere();
      } catch (const std::exception&) {
        // Reading the addresses failed this time; the sockets stay as they were.
      }
      lista_os_soquetes();
      proxima_varredura = _arredores.relogio() + VARREDURA;
    }
    std::vector<std::size_t> prontos;
    try {
      prontos = plataforma::prontos_para_ler(vigiados, ESPERA);
    } catch (const std::system_error&) {
      _parar.espera(ESPERA);  // not a busy loop while the wait keeps failing
      continue;
    }
    for (const std::size_t i : prontos) {
      if (i == soquetes.size()) {
        _despertador.esvazia();
        continue;
      }
      // What has queued up meanwhile is answered before waiting again, a
      // bounded number so that one busy address cannot starve the others.
      for (int n = 0; n < LOTE; ++n) {
        plataforma::Remetente de;
        const plataforma::Recebido r = soquetes[i]->recebe_datagrama(datagrama, de);
        if (r.erro == std::errc::operation_would_block) break;
        // A failed receive or send (a reset reported on the socket, a sender
        // that the route now refuses) costs that datagram only.
        if (!r.erro) (void)soquetes[i]->envia_datagrama(std::span(datagrama.data(), r.tamanho), de);
      }
    }
  }
}

void Eco::acorda() {
  try {
    _despertador.acorda();
  } catch (const std::system_error&) {
    // The loop then sees its stop or its clock at the end of its wait.
  }
}

void Eco::fecha() {
  _soquetes.clear();
  _publica();
}

}  // namespace canais
