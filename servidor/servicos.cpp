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

// The socket error of opening the service on `porta`, with that port.
template <class Abre>
auto abre_na(int porta, Abre abre) {
  try {
    return abre(porta_de(porta));
  } catch (const std::system_error& e) {
    throw PortaQueNaoAbriu(porta, e);
  }
}

}  // namespace

std::thread Servicos::arranca(std::function<void()> trabalho) {
  return std::thread(std::move(trabalho));
}

Servicos::Servicos(const Configuracao& c, const Arranque& arranque)
    : _config(c), _parar(std::make_shared<plataforma::Evento>()) {
  try {
    _eco = abre_na(c.portaEco,
                   [&](std::uint16_t p) { return std::make_shared<canais::Eco>(p, *_parar); });
    _retransmissor = abre_na(c.turnPorta, [&](std::uint16_t p) {
      return std::make_shared<canais::Retransmissor>(p, *_parar);
    });
    _fonte = abre_na(c.portaFonte, [](std::uint16_t p) {
      return std::make_shared<plataforma::ServidorTcp>(plataforma::Transporte{"0.0.0.0", p},
                                                       canais::Fonte::trata, relata_falha);
    });
    // The connections reach this set's echo and relay, which they keep alive.
    _http = abre_na(c.portaHttp, [this](std::uint16_t p) {
      return std::make_shared<plataforma::ServidorTcp>(
          plataforma::Transporte{"0.0.0.0", p},
          [canais = CanaisLaterais{_eco, _retransmissor}](plataforma::Soquete& conexao,
                                                          const plataforma::Transporte& cliente,
                                                          plataforma::Vagas::Vaga& vaga) {
            atende_conexao(conexao, cliente, canais, {}, &vaga);
          },
          relata_falha, recusa_conexao);
    });
  } catch (const std::system_error&) {
    if (_eco) _eco->fecha();
    if (_retransmissor) _retransmissor->fecha();
    if (_fonte) _fonte->fecha();
    throw;
  }
  // Each loop holds its service and the stop flag, which outlive this set
  // if the loop outlives the wait in `fecha`.
  _linhas.emplace_back(
      "eco",
      [eco = _eco, parar = _parar] {
        (void)parar;
        eco->roda();
      },
      nullptr, [eco = _eco] { eco->fecha(); });
  _linhas.emplace_back(
      "retransmissor",
      [r = _retransmissor, parar = _parar] {
        (void)parar;
        r->roda();
      },
      nullptr, [r = _retransmissor] { r->fecha(); });
  _linhas.emplace_back(
      "fonte", [fonte = _fonte] { fonte->serve(); }, [fonte = _fonte] { fonte->para(); }, nullptr);
  _linhas.emplace_back(
      "http", [http = _http] { http->serve(); }, [http = _http] { http->para(); }, nullptr);
  // A set half started would end the process: a running std::thread that
  // is destroyed calls std::terminate.
  try {
    for (Linha& l : _linhas) _inicia(l, arranque);
  } catch (const std::system_error&) {
    fecha();
    throw;
  }
}

Servicos::~Servicos() { fecha(); }

void Servicos::_inicia(Linha& l, const Arranque& arranque) {
  l.linha = arranque([nome = l.nome, fim = l.fim, trabalho = std::move(l.trabalho)] {
    try {
      trabalho();
    } catch (const std::exception& e) {
      plataforma::registra_erro(std::string("o serviço ") + nome + " parou: " + e.what());
    } catch (...) {
      plataforma::registra_erro(std::string("o serviço ") + nome + " parou");
    }
    fim->sinaliza();
  });
}

void Servicos::fecha() {
  if (_fechado) return;
  _fechado = true;
  _parar->sinaliza();
  _eco->acorda();
  _retransmissor->acorda();
  // The HTTP listener first, then the source's; one never started has no
  // loop to wait for.
  for (auto l = _linhas.rbegin(); l != _linhas.rend(); ++l)
    if (l->para && l->linha.joinable()) l->para();
  _http->fecha();
  _fonte->fecha();
  for (Linha& l : _linhas) {
    if (!l.linha.joinable()) {
      l.parou = true;  // never started: its sockets are this set's to close
      continue;
    }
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
