#include "servidor/api/mudanca.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

// The ports a change probes, in probe order, with the form of their probe.
struct PortaProvada {
  const char* chave;
  int Configuracao::*campo;
  bool udp;
};
constexpr PortaProvada PORTAS_PROVADAS[] = {
    {"portaHttp", &Configuracao::portaHttp, false},
    {"portaEco", &Configuracao::portaEco, true},
    {"portaFonte", &Configuracao::portaFonte, false},
    {"turnPorta", &Configuracao::turnPorta, true},
};

bool reabre_com(const Configuracao& nova, const Configuracao& em_vigor) {
  return nova.nome != em_vigor.nome || nova.portaHttp != em_vigor.portaHttp ||
         nova.portaEco != em_vigor.portaEco || nova.portaFonte != em_vigor.portaFonte ||
         nova.turnPorta != em_vigor.turnPorta;
}

Mudanca recusa(int codigo, std::string erro) {
  return {codigo, Json{{"erro", std::move(erro)}}, std::nullopt, false};
}

}  // namespace

Mudanca muda_config(std::string_view corpo, const Guardada& guardada, const Configuracao& em_vigor,
                    const SondaDePorta& pode_abrir, const Gravacao& grava) {
  Json novo = corpo.empty() ? Json::object() : Json::parse(corpo, nullptr, false);
  if (novo.is_discarded()) return recusa(400, std::string(CORPO_NAO_E_JSON));
  if (!novo.is_object()) novo = Json::object();

  if (const auto* erro = std::get_if<std::string>(&guardada)) return recusa(500, *erro);
  const Validacao v = valida(novo, std::get<Configuracao>(guardada));
  if (const auto* erro = std::get_if<std::string>(&v)) return recusa(400, *erro);
  const Configuracao& nova = std::get<Configuracao>(v);

  std::string ocupadas;
  for (const PortaProvada& p : PORTAS_PROVADAS) {
    const int porta = nova.*p.campo;
    if (porta == em_vigor.*p.campo || pode_abrir(porta, p.udp)) continue;
    ocupadas += (ocupadas.empty() ? "" : ", ") + std::string(p.chave) + " " + std::to_string(porta);
  }
  if (!ocupadas.empty()) return recusa(400, "porta em uso por outro programa: " + ocupadas);

  const bool reinicia = reabre_com(nova, em_vigor);
  const bool gravado = grava(nova);
  return {200, Json{{"config", para_json(nova)}, {"reinicia", reinicia}, {"gravado", gravado}},
          nova, reinicia};
}

}  // namespace servidor
