#include "apoio/barramento_de_teste.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace teste {
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

BarramentoDeTeste::BarramentoDeTeste(bool ativacao) {
  const fs::path config = pasta() / "barramento.conf";
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n  <type>session</type>\n"
         "  <listen>unix:path="
      << (pasta() / "bus").string() << "</listen>\n  <auth>EXTERNAL</auth>\n"
      << (ativacao ? "  <standard_session_servicedirs/>\n" : "")
      << "  <policy context=\"default\">\n"
         "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
         "</busconfig>\n";
  _daemon = std::make_unique<Processo>(std::vector<std::string>{
      "dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"});
  if (!_daemon->espera_saida_com("\n", 10) || _daemon->saida().rfind("unix:", 0) != 0)
    throw std::runtime_error("o dbus-daemon não subiu: " + _daemon->saida());
  _endereco = _daemon->saida().substr(0, _daemon->saida().find('\n'));
}

std::unique_ptr<Processo> BarramentoDeTeste::par(std::vector<std::string> argumentos) const {
  if (argumentos.empty()) throw std::invalid_argument("par sem programa");
  if (argumentos[0] != "-m")
    argumentos[0] = std::string(KESTROM_FONTES) + "/testes/bandeja/" + argumentos[0];
  argumentos.insert(argumentos.begin(),
                    {"env", "DBUS_SESSION_BUS_ADDRESS=" + _endereco, "/usr/bin/python3"});
  return std::make_unique<Processo>(std::move(argumentos));
}

std::vector<json> BarramentoDeTeste::chama(const std::string& destino,
                                           const std::vector<json>& chamadas) const {
  // In a file: a long list is more than one argument may hold.
  const fs::path arquivo = pasta() / ("chamadas-" + std::to_string(++_chamadas) + ".json");
  std::ofstream(arquivo) << json(chamadas).dump();
  auto p = par({"chama.py", _endereco, destino, arquivo.string()});
  if (p->espera_fim(60) != 0) throw std::runtime_error("chama.py falhou: " + p->saida());
  return linhas(*p);
}

std::vector<json> linhas(const Processo& par) {
  std::vector<json> lidas;
  std::istringstream saida(par.saida());
  for (std::string linha; std::getline(saida, linha);)
    if (!linha.empty() && linha[0] == '{' && json::accept(linha))
      lidas.push_back(json::parse(linha));
  return lidas;
}

json espera_linha(const Processo& par, const json& parte) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    for (const json& linha : linhas(par)) {
      bool tem = true;
      for (const auto& [chave, valor] : parte.items())
        tem = tem && linha.contains(chave) && linha[chave] == valor;
      if (tem) return linha;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < fim);
  return nullptr;
}

}  // namespace teste
