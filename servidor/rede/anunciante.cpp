#include "servidor/rede/anunciante.h"

#include <exception>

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

Anunciante::~Anunciante() = default;

void Anunciante::anuncia(const std::string& nome, std::uint16_t porta_http, std::uint16_t porta_eco,
                         const std::string& host) {
  if (const auto m = motivo()) {
    plataforma::registra("sem anúncio na rede (" + *m +
                         "): o app só acha este servidor pela procura nos endereços");
    return;
  }
  try {
    if (!_zc) _zc = std::make_unique<Respondedor>(_fontes.interfaces);
    if (const auto velho = _info_atual()) {
      _poe_info(nullptr);
      _zc->retira(*velho);
    }
    const auto endereco = _fontes.endereco_anunciado();
    {
      std::lock_guard<std::mutex> g(_trava);
      _endereco = endereco;
    }
    if (!endereco) {
      plataforma::registra(
          "sem endereço de rede para anunciar: o servidor se anuncia quando a rede voltar");
      return;
    }
    const Servico pedido{nome,       TIPO,
                         host,       *endereco,
                         porta_http, {"v=1", "eco=" + std::to_string(porta_eco), "nome=" + nome}};
    _poe_info(std::make_shared<const Servico>(pedido));
    const auto registrado = std::make_shared<const Servico>(_zc->registra(pedido));
    _poe_info(registrado);
    plataforma::registra("anunciado na rede como \"" + registrado->instancia + "\" em " +
                         *endereco);
  } catch (const std::exception& e) {
    _recusa(e.what());
  }
}

void Anunciante::_recusa(const std::string& erro) {
  const std::string motivo = "o sistema recusou o anúncio: " + erro;
  {
    std::lock_guard<std::mutex> g(_trava);
    _info = nullptr;
    _motivo = motivo;
  }
  plataforma::registra("sem anúncio na rede (" + motivo + ")");
}

void Anunciante::retira() {
  if (!_zc) return;
  try {
    _zc->retira_todos();
  } catch (const std::exception& e) {
    plataforma::registra("o anúncio não foi retirado da rede (" + std::string(e.what()) +
                         "); some sozinho quando vencer");
  }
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

void Anunciante::_poe_info(std::shared_ptr<const Servico> info) {
  std::lock_guard<std::mutex> g(_trava);
  _info = std::move(info);
}

std::shared_ptr<const Servico> Anunciante::_info_atual() const {
  std::lock_guard<std::mutex> g(_trava);
  return _info;
}

}  // namespace rede
