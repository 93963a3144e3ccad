#include "apoio/servidor_de_teste.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace teste {

namespace {

ServidorDeTeste::Abertura com(const std::string& json, std::vector<std::string> argumentos) {
  ServidorDeTeste::Abertura a;
  a.json = json;
  a.argumentos = std::move(argumentos);
  return a;
}

}  // namespace

std::string sem_barramento(const std::filesystem::path& pasta) {
  return "unix:path=" + (pasta / "sem-barramento").string();
}

ServidorDeTeste::ServidorDeTeste(const std::string& json, std::vector<std::string> argumentos)
    : ServidorDeTeste(com(json, std::move(argumentos))) {}

ServidorDeTeste::ServidorDeTeste(Abertura abertura)
    : _executavel(std::move(abertura.executavel)),
      _anuncia(abertura.anuncia),
      _barramento(abertura.barramento.empty() ? sem_barramento(pasta())
                                              : std::move(abertura.barramento)),
      _ambiente(std::move(abertura.ambiente)),
      _ns(_rede.hospedeiro("servidor", abertura.enderecos)) {
  if (abertura.rota) _rede.em(_ns, "ip route add default dev eth0");
  if (!abertura.json.empty()) {
    const nlohmann::ordered_json config = nlohmann::ordered_json::parse(abertura.json);
    if (config.is_object() && config.contains("portaHttp"))
      _porta = config["portaHttp"].get<std::uint16_t>();
    std::ofstream(pasta() / "servidor.json") << abertura.json;
  }
  _processo = std::make_unique<Processo>(comando(std::move(abertura.argumentos)), _ns);
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    try {
      cliente();
      return;
    } catch (const std::system_error&) {
      if (std::chrono::steady_clock::now() > fim || _processo->espera_fim(0))
        throw std::runtime_error("o servidor não abriu a porta:\n" + _processo->saida());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

std::vector<std::string> ServidorDeTeste::comando(std::vector<std::string> extra) const {
  std::vector<std::string> comando = {"env", "DBUS_SESSION_BUS_ADDRESS=" + _barramento};
  comando.insert(comando.end(), _ambiente.begin(), _ambiente.end());
  comando.insert(comando.end(), {_executavel, "--dados", pasta().string(), "--sem-navegador"});
  if (!_anuncia) comando.push_back("--sem-anuncio");
  comando.insert(comando.end(), extra.begin(), extra.end());
  return comando;
}

ClienteHttp ServidorDeTeste::cliente(const std::string& ip) const {
  return ClienteHttp(_porta, ip, _ns);
}

}  // namespace teste
