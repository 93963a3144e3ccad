#include "servidor/servicos.h"

#include <exception>
#include <string>
#include <system_error>

#include "plataforma/registro.h"
#include "servidor/arquivo_de_config.h"
#include "servidor/canal_do_lancador.h"
#include "servidor/partida.h"
#include "servidor/servidor_http.h"

namespace servidor {
namespace {

constexpr double ESPERA_POR_LINHA = 2.0;

}  // namespace

std::uint16_t porta_de(int valor) {
  if (valor < 0 || valor > 65535)
    throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                            "a porta " + std::to_string(valor) + " não existe (vão de 0 a 65535)");
  return static_cast<std::uint16_t>(valor);
}

Servicos::Servicos(const Configuracao& c) : _config(c), _parar(std::make_shared<plataforma::Evento>()) {
  _http = std::make_shared<ServidorHttp>(porta_de(c.portaHttp));
  _inicia("http", [http = _http] { http->serve(); });
}

Servicos::~Servicos() { fecha(); }

void Servicos::_inicia(const char* nome, std::function<void()> trabalho) {
  auto fim = std::make_shared<plataforma::Evento>();
  std::thread linha([nome, fim, trabalho = std::move(trabalho)] {
    try {
      trabalho();
    } catch (const std::exception& e) {
      plataforma::registra_erro(std::string("o serviço ") + nome + " parou: " + e.what());
    } catch (...) {
      plataforma::registra_erro(std::string("o serviço ") + nome + " parou");
    }
    fim->sinaliza();
  });
  _linhas.push_back({std::move(linha), std::move(fim)});
}

void Servicos::fecha() {
  if (_fechado) return;
  _fechado = true;
  _parar->sinaliza();
  _http->para();
  _http->fecha();
  for (Linha& l : _linhas) {
    if (l.fim->espera(ESPERA_POR_LINHA)) l.linha.join();
    else l.linha.detach();  // it keeps what it serves; the process does not wait for it
  }
}

void reabre(std::unique_ptr<Servicos>& servicos, const std::function<void()>& anuncia) {
  const Configuracao anterior = servicos->config();
  servicos->fecha();
  servicos.reset();
  try {
    servicos = std::make_unique<Servicos>(*CFG.atual());
  } catch (const std::system_error& e) {
    plataforma::registra(std::string("não consegui abrir as portas novas (") + e.what() +
                         "); voltando às anteriores");
    CFG.troca(anterior);
    grava_config(anterior);
    servicos = std::make_unique<Servicos>(anterior);
  }
  anuncia();
  const auto c = CFG.atual();
  avisa_lancador("porta " + std::to_string(c->portaHttp));
  plataforma::registra("portas novas: " + texto_das_portas(*c));
}

}  // namespace servidor
