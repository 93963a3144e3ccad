#include "servidor/servicos.h"

#include <exception>
#include <string>
#include <system_error>

#include "plataforma/erro.h"
#include "plataforma/registro.h"
#include "plataforma/servidor_tcp.h"
#include "servidor/canais/eco.h"
#include "servidor/canais/fonte.h"
#include "servidor/canais/retransmissor.h"
#include "servidor/config/arquivo_de_config.h"
#include "servidor/medida.h"
#include "servidor/partida/canal_do_lancador.h"
#include "servidor/partida/partida.h"
#include "servidor/portas.h"

namespace servidor {
namespace {

constexpr double ESPERA_POR_LINHA = 2.0;

}  // namespace

Servicos::Servicos(const Configuracao& c)
    : _config(c), _parar(std::make_shared<plataforma::Evento>()) {
  try {
    _eco = std::make_shared<canais::Eco>(porta_de(c.portaEco), *_parar);
    _retransmissor = std::make_shared<canais::Retransmissor>(porta_de(c.turnPorta), *_parar);
    _fonte = std::make_shared<plataforma::ServidorTcp>(
        plataforma::Transporte{"0.0.0.0", porta_de(c.portaFonte)}, canais::Fonte::trata,
        relata_falha);
    // The connections reach this set's echo and relay, which they keep alive.
    _http = std::make_shared<plataforma::ServidorTcp>(
        plataforma::Transporte{"0.0.0.0", porta_de(c.portaHttp)},
        [canais = CanaisLaterais{_eco, _retransmissor}](plataforma::Soquete& conexao,
                                                        const plataforma::Transporte& cliente) {
          atende_conexao(conexao, cliente, canais);
        },
        relata_falha, recusa_conexao);
  } catch (const std::system_error&) {
    if (_eco) _eco->fecha();
    if (_retransmissor) _retransmissor->fecha();
    if (_fonte) _fonte->fecha();
    throw;
  }
  // Each loop holds its service and the stop flag, which outlive this set
  // if the loop outlives the wait in `fecha`.
  _inicia(
      "eco",
      [eco = _eco, parar = _parar] {
        (void)parar;
        eco->roda();
      },
      [eco = _eco] { eco->fecha(); });
  _inicia(
      "retransmissor",
      [r = _retransmissor, parar = _parar] {
        (void)parar;
        r->roda();
      },
      [r = _retransmissor] { r->fecha(); });
  _inicia("fonte", [fonte = _fonte] { fonte->serve(); });
  _inicia("http", [http = _http] { http->serve(); });
}

Servicos::~Servicos() { fecha(); }

void Servicos::_inicia(const char* nome, std::function<void()> trabalho,
                       std::function<void()> fecha_depois) {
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
  _linhas.push_back({std::move(linha), std::move(fim), std::move(fecha_depois)});
}

void Servicos::fecha() {
  if (_fechado) return;
  _fechado = true;
  _parar->sinaliza();
  _eco->acorda();
  _retransmissor->acorda();
  _http->para();
  _fonte->para();
  _http->fecha();
  _fonte->fecha();
  for (Linha& l : _linhas) {
    l.parou = l.fim->espera(ESPERA_POR_LINHA);
    if (l.parou)
      l.linha.join();
    else
      l.linha.detach();  // it keeps what it serves; the process does not wait for it
  }
  // A loop still running owns its sockets: they close when it lets go.
  for (Linha& l : _linhas)
    if (l.parou && l.fecha_depois) l.fecha_depois();
}

void reabre(std::unique_ptr<Servicos>& servicos, const std::function<void()>& anuncia) {
  const Configuracao anterior = servicos->config();
  servicos->fecha();
  servicos.reset();
  try {
    servicos = std::make_unique<Servicos>(*CFG.atual());
  } catch (const std::system_error& e) {
    plataforma::registra("não consegui abrir as portas novas (" +
                         plataforma::texto_do_erro(e.code()) + "); voltando às anteriores");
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
