#include "plataforma/vagas.h"

#include <algorithm>

#include "plataforma/descritores.h"

namespace plataforma {

Limites limites_padrao() {
  constexpr std::size_t POR_ENDERECO = 16;
  constexpr std::size_t TOTAL = 1000;
  const std::optional<std::size_t> descritores = limite_de_descritores();
  return {POR_ENDERECO, descritores ? std::min(TOTAL, *descritores / 4) : TOTAL};
}

bool so_no_total(const std::string& endereco) { return endereco.starts_with("127."); }

std::shared_ptr<Vagas> Vagas::cria(Limites limites) {
  return std::shared_ptr<Vagas>(new Vagas(limites));
}

std::optional<Vagas::Vaga> Vagas::toma(const std::string& endereco) {
  std::lock_guard trava(_trava_das_contas);
  if (_total >= _limites.total) return std::nullopt;
  if (!so_no_total(endereco)) {
    const auto i = _por_endereco.try_emplace(endereco).first;
    DoEndereco& e = i->second;
    if (e.proprias >= _limites.por_endereco) {
      if (e.ociosas.empty() || e.cedidas >= _limites.por_endereco) {
        _esquece_se_vazio(i);
        return std::nullopt;
      }
      // The place that has waited longest goes to the new connection.
      const auto mais_antiga = e.ociosas.begin();
      const Ocioso ociosa = std::move(mais_antiga->second);
      e.ociosas.erase(mais_antiga);
      _cedidas.insert(ociosa.id);
      --e.proprias;
      ++e.cedidas;
      ociosa.acorda();
    }
    ++e.proprias;
  }
  ++_total;
  return Vaga(shared_from_this(), endereco, ++_ultimo);
}

void Vagas::_devolve(const Vaga& vaga) {
  std::lock_guard trava(_trava_das_contas);
  --_total;
  if (so_no_total(vaga._endereco)) return;
  const auto i = _por_endereco.find(vaga._endereco);
  if (_cedidas.erase(vaga._id) > 0)
    --i->second.cedidas;
  else
    --i->second.proprias;
  _esquece_se_vazio(i);
}

std::uint64_t Vagas::_espera(const Vaga& vaga, std::function<void()> acorda) {
  if (so_no_total(vaga._endereco)) return 0;
  std::lock_guard trava(_trava_das_contas);
  if (_cedidas.contains(vaga._id)) return 0;
  const std::uint64_t vez = ++_ultimo;
  _por_endereco.at(vaga._endereco).ociosas.emplace(vez, Ocioso{vaga._id, std::move(acorda)});
  return vez;
}

void Vagas::_fim_da_espera(const Vaga& vaga, std::uint64_t vez) {
  if (vez == 0) return;
  std::lock_guard trava(_trava_das_contas);
  const auto i = _por_endereco.find(vaga._endereco);
  if (i != _por_endereco.end()) i->second.ociosas.erase(vez);
}

bool Vagas::_cedida(std::uint64_t id) const {
  std::lock_guard trava(_trava_das_contas);
  return _cedidas.contains(id);
}

void Vagas::_esquece_se_vazio(std::map<std::string, DoEndereco>::iterator i) {
  const DoEndereco& e = i->second;
  if (e.proprias == 0 && e.cedidas == 0 && e.ociosas.empty()) _por_endereco.erase(i);
}

Vagas::Vaga::~Vaga() {
  if (_dono) _dono->_devolve(*this);
}

Vagas::Espera Vagas::Vaga::espera(std::function<void()> acorda) {
  return Espera(*this, _dono->_espera(*this, std::move(acorda)));
}

Vagas::Espera::~Espera() {
  if (_vaga) _vaga->_dono->_fim_da_espera(*_vaga, _vez);
}

bool Vagas::Espera::cedida() const { return _vaga && _vaga->_dono->_cedida(_vaga->_id); }

}  // namespace plataforma
