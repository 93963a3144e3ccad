#include "apoio/servidor_de_teste.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "apoio/cliente_http.h"

namespace teste {

ServidorDeTeste::ServidorDeTeste(const std::string& json, std::vector<std::string> argumentos)
    : _porta(porta_livre_tcp()) {
  nlohmann::ordered_json config = nlohmann::ordered_json::parse(json);
  config["portaHttp"] = _porta;
  std::ofstream(pasta() / "servidor.json") << config.dump(2) << "\n";
  argumentos.insert(argumentos.begin(), {KESTROM_EXECUTAVEL, "--dados", pasta().string(), "--sem-anuncio"});
  _processo = std::make_unique<Processo>(std::move(argumentos));
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    try {
      ClienteHttp tenta(_porta);
      return;
    } catch (const std::system_error&) {
      if (std::chrono::steady_clock::now() > fim || _processo->espera_fim(0))
        throw std::runtime_error("o servidor não abriu a porta:\n" + _processo->saida());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace teste
