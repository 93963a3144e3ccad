#include "servidor/rede/anunciante.h"

#include <exception>
#include <utility>

#include "plataforma/registro.h"
#include "servidor/rede/endereco.h"

namespace rede {

FontesDaRede fontes_do_sistema() {
  return {[] { return endereco_anunciado(); }, [](std::string_view ip) { return cabo_de(ip); },
          [] { return interfaces(); }};
}

Anunciante::Anunciante(bool querido, FontesDaRede fontes) : _fontes(std::move(fontes)) {
  if (!querido) _motivo = "--sem-anuncio";
}

// The responder's thread may still be telling `_depois` something: it ends
// before the state it would touch.
Anunciante::~Anunciante() { _zc.reset(); }

void Anunciante::anuncia(const std::string& nome, std::uint16_t porta_http, std::uint16_t porta_eco,
                         const std::string& host) {
  if (const auto m = motivo()) {
    plataforma::registra("sem anúncio na rede (" + *m +
                         "): o app só acha este servidor pela procura nos endereços");
    return;
  }
  try {
    if (!_zc)
      _zc =
          std::make_unique<Respondedor>(_fontes.interfaces, [this](const Aviso& a) { _depois(a); });
  } catch (const std::exception& e) {
    return _recusa(e.what());
  }
  std::optional<int> velho;
  {
    std::lock_guard<std::mutex> g(_trava);
    velho = std::exchange(_id, std::nullopt);
    _info = nullptr;
  }
  // A goodbye that went out nowhere costs nothing more: the records leave
  // the caches when their TTL runs out.
  if (velho) _zc->retira(*velho);

  const auto endereco = _fontes.endereco_anunciado();
  {
    std::lock_guard<std::mutex> g(_trava);
    _endereco = endereco;
  }
  const char* const ESPERA =
      "sem endereço de rede para anunciar: o servidor se anuncia quando a rede voltar";
  if (!endereco) return plataforma::registra(ESPERA);
  const Servico pedido{nome,       TIPO,
                       host,       *endereco,
                       porta_http, {"v=1", "eco=" + std::to_string(porta_eco), "nome=" + nome}};
  _poe_info(std::make_shared<const Servico>(pedido));
  const Aviso r = _zc->registra(pedido);
  if (r.desfecho == Desfecho::REGISTRADO) {
    _poe_info(std::make_shared<const Servico>(r.servico), r.id);
    return plataforma::registra("anunciado na rede como \"" + r.servico.instancia + "\" em " +
                                *endereco);
  }
  if (r.desfecho == Desfecho::SEM_INTERFACE) {
    // The address is there but its interface not yet (or no longer): the
    // main loop's next check tries again.
    {
      std::lock_guard<std::mutex> g(_trava);
      _info = nullptr;
      _endereco = std::nullopt;
    }
    return plataforma::registra(ESPERA);
  }
  _recusa(r.motivo);
}

void Anunciante::_depois(const Aviso& a) {
  std::string linha;
  {
    std::lock_guard<std::mutex> g(_trava);
    if (_id != a.id) return;
    if (a.desfecho == Desfecho::REGISTRADO) {
      if (_info && *_info == a.servico) return;
      _info = std::make_shared<const Servico>(a.servico);
      linha = "anunciado na rede como \"" + a.servico.instancia + "\" em " + a.servico.endereco;
    } else {
      _info = nullptr;
      _id = std::nullopt;
      _motivo = "o sistema recusou o anúncio: " + a.motivo;
      linha = "sem anúncio na rede (" + *_motivo + ")";
    }
  }
  plataforma::registra(linha);
}

void Anunciante::_recusa(const std::string& erro) {
  const std::string motivo = "o sistema recusou o anúncio: " + erro;
  {
    std::lock_guard<std::mutex> g(_trava);
    _info = nullptr;
    _id = std::nullopt;
    _motivo = motivo;
  }
  plataforma::registra("sem anúncio na rede (" + motivo + ")");
}

void Anunciante::retira() {
  if (!_zc) return;
  if (const auto erro = _zc->retira_todos(); !erro.empty())
    plataforma::registra("o anúncio não foi retirado da rede (" + erro +
                         "); some sozinho quando vencer");
  try {
    _zc->fecha();
  } catch (const std::exception& e) {
    plataforma::registra("o respondedor mDNS não fechou (" + std::string(e.what()) + ")");
  }
  _zc.reset();
  _poe_info(nullptr);
}

bool Anunciante::anunciado() const { return _info_atual() != nullptr; }

std::optional<std::string> Anunciante::nome_anunciado() const {
  const auto info = _info_atual();
  if (!info) return std::nullopt;
  return info->instancia;
}

std::optional<std::string> Anunciante::motivo() const {
  std::lock_guard<std::mutex> g(_trava);
  return _motivo;
}

std::optional<std::string> Anunciante::endereco() const {
  std::lock_guard<std::mutex> g(_trava);
  return _endereco;
}

TextoDaBandeja Anunciante::texto_da_bandeja(const std::string& nome_configurado) const {
  TextoDaBandeja t{nome_anunciado().value_or(nome_configurado), "Sem rede"};
  const auto endereco = _fontes.endereco_anunciado();
  if (!endereco) return t;
  const auto cabo = _fontes.cabo_de(*endereco);
  t.estado = "No ar · " + *endereco + (cabo == 1 ? " · cabo" : cabo == 0 ? " · Wi-Fi" : "");
  return t;
}

void Anunciante::_poe_info(std::shared_ptr<const Servico> info, std::optional<int> id) {
  std::lock_guard<std::mutex> g(_trava);
  _info = std::move(info);
  _id = id;
}

std::shared_ptr<const Servico> Anunciante::_info_atual() const {
  std::lock_guard<std::mutex> g(_trava);
  return _info;
}

}  // namespace rede
