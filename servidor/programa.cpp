#include "servidor/programa.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "bandeja/bandeja.h"
#include "plataforma/caminho.h"
#include "plataforma/descritores.h"
#include "plataforma/interrupcao.h"
#include "plataforma/registro.h"
#include "plataforma/saidas.h"
#include "plataforma/sistema.h"
#include "servidor/anuncio.h"
#include "servidor/api/historico.h"
#include "servidor/config/arquivo_de_config.h"
#include "servidor/config/configuracao.h"
#include "servidor/config/identidade.h"
#include "servidor/config/pasta_de_dados.h"
#include "servidor/laco.h"
#include "servidor/partida/canal_do_lancador.h"
#include "servidor/partida/linha_de_comando.h"
#include "servidor/partida/partida.h"
#include "servidor/servicos.h"

namespace {

using namespace servidor;
using plataforma::registra;

constexpr int SAIDA_ERRO = 1;
constexpr int SAIDA_USO = 2;
constexpr int SAIDA_PORTA = 3;

// From here on standard output and error are the log on the stick.
void escreve_no_registro(const fs::path& pasta, const std::string& pacote) {
  oculta(pasta_de_dados({}, plataforma::caminho(pacote)).parent_path());
  const fs::path registro = pasta / "servidor.log";
  try {
    plataforma::redireciona_saidas(registro);
  } catch (const std::system_error& e) {
    registra("o registro não pôde ser aberto em " + plataforma::texto_do_caminho(registro) + " (" +
             e.code().message() + "): as mensagens ficam nesta saída");
  }
}

std::unique_ptr<bandeja::Icone> mostra_o_icone() {
  try {
    return bandeja::inicia(
        [] {
          rede::TextoDaBandeja t = texto_da_bandeja();
          return bandeja::Textos{std::move(t.nome), std::move(t.estado)};
        },
        abre_painel, [] { pede_ao_laco(Acao::desliga); });
  } catch (const std::exception& e) {
    registra(std::string("sem o ícone perto do relógio: ") + e.what());
    return nullptr;
  }
}

int serve(const Opcoes& o) {
  AVISO_FD = o.aviso_fd.value_or(-1);
  // Before any other thread: from here on Ctrl+C is a request to the loop.
  plataforma::ao_interromper([] { pede_ao_laco(Acao::desliga); });
  plataforma::eleva_limite_de_descritores();

  const fs::path pasta =
      pasta_de_dados(plataforma::caminho(o.dados), plataforma::caminho(o.pacote));
  CONFIG.troca(pasta / "servidor.json");
  CFG.troca(carrega_config());

  // Before anything is written: a second start leaves the first one's
  // folder and log as they are.
  if (o.modo_app() && ja_no_ar(CFG.atual()->portaHttp)) {
    registra("o servidor Kestrom já está no ar na porta " + std::to_string(CFG.atual()->portaHttp) +
             ": abrindo o painel dele");
    if (!o.sem_navegador) abre_painel_antes_de_sair();
    return 0;
  }

  GRAVAVEL = gravavel(pasta);
  if (o.modo_app() && GRAVAVEL) escreve_no_registro(pasta, o.pacote);
  if (!GRAVAVEL)
    registra("a pasta de dados " + plataforma::texto_do_caminho(pasta) +
             " não aceita gravação: a configuração vale até desligar");
  HISTORICO();  // loaded, a cut last line repaired, before any client

  cria_anuncio(!o.sem_anuncio);
  std::unique_ptr<Servicos> servicos;
  try {
    servicos = std::make_unique<Servicos>(*CFG.atual());
  } catch (const std::system_error& e) {
    const auto c = CFG.atual();
    registra("não consegui abrir as portas " + std::to_string(c->portaHttp) + ", " +
             std::to_string(c->portaEco) + " (UDP) e " + std::to_string(c->portaFonte) + ": " +
             e.what() +
             ". Outro programa (ou outro servidor Kestrom) está usando uma delas; feche-o, ou "
             "troque a porta em " +
             plataforma::texto_do_caminho(*CONFIG.atual()) + ".");
    // The port whose own service failed: a probe afterwards may find
    // another one held for a moment, or this one free again.
    const auto* recusada = dynamic_cast<const PortaQueNaoAbriu*>(&e);
    if (o.modo_app())
      aviso_na_tela("Kestrom-Server não abriu: a porta " +
                    std::to_string(recusada ? recusada->porta : c->portaHttp) +
                    " está em uso por outro programa. Feche esse programa e abra de novo.");
    return SAIDA_PORTA;
  }

  anuncia();
  const auto c = CFG.atual();
  avisa_lancador("porta " + std::to_string(c->portaHttp));
  registra("Kestrom servidor " + std::string(VERSAO) + ": " + texto_das_portas(*c));
  registra(
      "Para desligar: o ícone do Kestrom-Server perto do relógio, o botão do painel, ou Ctrl+C no "
      "terminal.");

  std::unique_ptr<bandeja::Icone> icone;
  if (o.modo_app()) icone = mostra_o_icone();
  if (!o.sem_navegador) abre_painel();

  // The shutdown runs however the loop ends: the icon, the announcement,
  // the services.
  std::exception_ptr erro;
  try {
    LACO().roda({confere_anuncio, [&servicos] { reabre(servicos, anuncia); }});
  } catch (...) {
    erro = std::current_exception();
  }
  if (icone) icone->fecha();
  ANUNCIO().retira();
  if (servicos) servicos->fecha();
  if (erro) std::rethrow_exception(erro);
  return 0;
}

}  // namespace

namespace servidor {

int executa(const std::vector<std::string>& argumentos, const std::string& programa) {
  const LinhaDeComando linha = le_linha_de_comando(argumentos);
  if (std::holds_alternative<PedidoDeAjuda>(linha)) {
    std::fputs(ajuda(programa).c_str(), stdout);
    return 0;
  }
  if (const auto* erro = std::get_if<ErroDeUso>(&linha)) {
    std::fputs(texto_do_erro_de_uso(programa, *erro).c_str(), stderr);
    return SAIDA_USO;
  }
  try {
    return serve(std::get<Opcoes>(linha));
  } catch (const std::exception& e) {
    plataforma::registra_erro(std::string("o servidor parou por um erro: ") + e.what());
    return SAIDA_ERRO;
  }
}

}  // namespace servidor
