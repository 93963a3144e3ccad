#include "apoio/anuncio_de_teste.h"

#include <cstdlib>
#include <sstream>

namespace teste {

void RedeDoServidor::anuncia_em(std::optional<std::string> e) {
  std::lock_guard<std::mutex> g(_trava);
  _anunciado = std::move(e);
}

void RedeDoServidor::le_o_sistema() {
  std::lock_guard<std::mutex> g(_trava);
  _do_sistema = true;
}

rede::FontesDaRede RedeDoServidor::fontes() {
  return {
      [this] {
        std::lock_guard<std::mutex> g(_trava);
        return _anunciado;
      },
      [](std::string_view) { return std::optional<int>(1); },
      [this] {
        std::lock_guard<std::mutex> g(_trava);
        if (_do_sistema)
          return std::shared_ptr<const rede::MapaDePlacas>(
              std::make_shared<rede::MapaDePlacas>(rede::le_adaptadores()));
        auto mapa = std::make_shared<rede::MapaDePlacas>();
        for (const auto& e : _enderecos) (*mapa)[e] = "eth0";
        (*mapa)["127.0.0.1"] = "lo";
        return std::shared_ptr<const rede::MapaDePlacas>(std::move(mapa));
      },
  };
}

void Anuncio::SetUp() {
  PRECISA_DE_NAMESPACES();
  if (std::system("/usr/bin/python3 -c 'import zeroconf' >/dev/null 2>&1") != 0) {
    const char* falta = "falta python3-zeroconf (ferramentas/dependencias.sh --testes)";
    if (em_ci()) FAIL() << falta;
    GTEST_SKIP() << falta;
  }
  rede = std::make_unique<RedeDeTeste>();
  servidor = rede->hospedeiro("srv", {std::string(IP_SERVIDOR) + "/24"});
  celular = rede->hospedeiro("cel", {std::string(IP_CELULAR) + "/24"});
}

std::unique_ptr<Processo> Anuncio::par(std::vector<std::string> argumentos) {
  argumentos.insert(argumentos.begin(),
                    {"/usr/bin/python3", KESTROM_FONTES "/testes/rede/par_zeroconf.py"});
  return std::make_unique<Processo>(std::move(argumentos), celular);
}

std::vector<nlohmann::json> linhas_do_par(const Processo& p) {
  std::istringstream saida(p.saida());
  std::vector<nlohmann::json> linhas;
  for (std::string linha; std::getline(saida, linha);) {
    auto j = nlohmann::json::parse(linha, nullptr, false);
    if (j.is_object()) linhas.push_back(std::move(j));
  }
  return linhas;
}

std::vector<nlohmann::json> eventos(const std::vector<nlohmann::json>& linhas,
                                    const std::string& evento, const std::string& nome) {
  std::vector<nlohmann::json> v;
  for (const auto& l : linhas)
    if (l.value("evento", "") == evento && l.value("nome", "") == nome) v.push_back(l);
  return v;
}

}  // namespace teste
