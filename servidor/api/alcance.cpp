#include "servidor/api/alcance.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "servidor/config/json_texto.h"

namespace servidor {
namespace {

using plataforma::CategoriaDaRede;
using plataforma::Firewall;

const char* const MESMA_REDE =
    "Confira se o celular está na mesma rede Wi-Fi que este computador, e não numa rede de "
    "visitantes.";
const char* const ISOLAMENTO =
    "Se estiver, o roteador pode estar isolando os aparelhos uns dos outros (\"isolamento de "
    "clientes\" ou \"isolamento de AP\" nas configurações dele): desligue esse isolamento ou use "
    "outra rede.";
const char* const LIBERA_NO_WINDOWS =
    "Abra \"Firewall do Windows Defender\", depois \"Permitir um aplicativo pelo Firewall do "
    "Windows\", clique em \"Alterar configurações\" e marque o Kestrom-Server nas colunas Privada "
    "e Pública.";
const char* const REDE_PRIVADA =
    "Se esta é a rede da casa ou do escritório, marque-a como Privada em Configurações, Rede e "
    "Internet, nas propriedades da rede (Perfil de rede).";
const char* const DE_NOVO =
    "Depois, abra de novo no celular o endereço do painel, ou leia o código QR.";

bool deste_computador(const std::string& ip, const std::vector<std::string>& proprios) {
  return ip.starts_with("127.") ||
         std::find(proprios.begin(), proprios.end(), ip) != proprios.end();
}

std::string nesta_rede(CategoriaDaRede c) {
  switch (c) {
    case CategoriaDaRede::publica:
      return "nesta rede, marcada como Pública";
    case CategoriaDaRede::privada:
      return "nesta rede, marcada como Privada";
    case CategoriaDaRede::dominio:
      return "nesta rede de domínio";
    default:
      return "nesta rede";
  }
}

}  // namespace

std::optional<AvisoDeAlcance> aviso_de_alcance(const EntradaDoAlcance& e) {
  if (e.no_ar < e.espera) return std::nullopt;
  for (const std::string& ip : e.chegadas)
    if (!deste_computador(ip, e.proprios)) return std::nullopt;
  AvisoDeAlcance a;
  switch (e.firewall.estado) {
    case Firewall::bloqueia:
      a.causa =
          "O Firewall do Windows bloqueia o Kestrom-Server " + nesta_rede(e.firewall.categoria);
      a.passos.push_back(LIBERA_NO_WINDOWS);
      if (e.firewall.categoria == CategoriaDaRede::publica) a.passos.push_back(REDE_PRIVADA);
      break;
    case Firewall::deixa:
    case Firewall::desligado:
      // The firewall lets it in: what is left is the network.
      a.passos = {MESMA_REDE, ISOLAMENTO};
      break;
    default:
      a.passos = {MESMA_REDE, ISOLAMENTO};
      a.passos.push_back(e.firewall.do_windows
                             ? std::string(LIBERA_NO_WINDOWS)
                             : "Confira se o firewall deste computador deixa entrar conexões na "
                               "porta TCP " +
                                   std::to_string(e.porta) + ".");
  }
  a.passos.push_back(DE_NOVO);
  return a;
}

std::string texto_do_alcance(const std::optional<AvisoDeAlcance>& aviso) {
  using Json = nlohmann::ordered_json;
  if (!aviso) return json_texto(Json{{"aviso", nullptr}});
  return json_texto(Json{{"aviso",
                          {{"causa", aviso->causa ? Json(*aviso->causa) : Json(nullptr)},
                           {"passos", aviso->passos}}}});
}

}  // namespace servidor
