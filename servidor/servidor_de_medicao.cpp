// The server's entry: loads the configuration of the data folder and serves
// the measurement contract on portaHttp until Ctrl+C.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "plataforma/interrupcao.h"
#include "plataforma/registro.h"
#include "servidor/arquivo_de_config.h"
#include "servidor/configuracao.h"
#include "servidor/identidade.h"
#include "servidor/pasta_de_dados.h"
#include "servidor/servidor_http.h"

namespace {

constexpr int SAIDA_ERRO = 1;
constexpr int SAIDA_USO = 2;
constexpr int SAIDA_PORTA = 3;

constexpr const char* USO = "uso: kestrom-server [--dados PASTA] [--sem-anuncio]";

}  // namespace

int main(int argc, char** argv) {
  using namespace servidor;
  std::string dados;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--dados" && i + 1 < argc) {
      dados = argv[++i];
    } else if (a.substr(0, 8) == "--dados=") {
      dados = a.substr(8);
    } else if (a == "--sem-anuncio") {
      // Nothing announces the server yet.
    } else {
      std::fprintf(stderr, "%s\nerro: argumento não reconhecido: %s\n", USO, argv[i]);
      return SAIDA_USO;
    }
  }

  try {
    const fs::path pasta = pasta_de_dados(dados, {});
    CONFIG.troca(pasta / "servidor.json");
    CFG.troca(carrega_config());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return SAIDA_ERRO;
  }

  const auto cfg = CFG.atual();
  try {
    ServidorHttp http(static_cast<std::uint16_t>(cfg->portaHttp));
    plataforma::ao_interromper([&http] { http.para(); });
    plataforma::registra("Kestrom servidor " + std::string(VERSAO) + ": medida em http://127.0.0.1:" +
                         std::to_string(cfg->portaHttp));
    http.serve();
  } catch (const std::system_error& e) {
    plataforma::registra("não consegui abrir a porta " + std::to_string(cfg->portaHttp) + ": " + e.code().message());
    return SAIDA_PORTA;
  }
  return 0;
}
