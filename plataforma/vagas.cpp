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
  {
    std::lock_guard trava(_trava_das_contas);
    if (_total >= _limites.total) return std::nullopt;
    if (!so_no_total(endereco)) {
      std::size_t& n = _por_endereco[endereco];
      if (n >= _limites.por_endereco) return std::nullopt;
      ++n;
    }
    ++_total;
  }
  return Vaga(shared_from_this(), endereco);
}

void Vagas::_devolve(const std::string& endereco) {
  std::lock_guard trava(_trava_das_contas);
  --_total;
  if (so_no_total(endereco)) return;
  const auto i = _por_endereco.find(endereco);
  if (--i->second == 0) _por_endereco.erase(i);
}

Vagas::Vaga::~Vaga() {
  if (_dono) _dono->_devolve(_endereco);
}

}  // namespace plataforma
