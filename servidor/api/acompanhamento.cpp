#include "servidor/api/acompanhamento.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "servidor/api/mudanca.h"
#include "servidor/config/json_texto.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view TIPO = "acompanhamento";
constexpr std::string_view MEMBROS[] = {"lugar",   "duracao", "parcial", "relay", "resumo",
                                        "eventos", "passo",   "serie",   "vazao"};
constexpr std::string_view MEMBROS_DO_EVENTO[] = {"tipo", "inicio", "duracao", "pico"};
constexpr std::string_view MEMBROS_DO_CARIMBO[] = {"quando", "cliente", "servidor", "endereco",
                                                   "cabo"};
constexpr double MAX_DURACAO_S = 7 * 24 * 3600;  // a week: no watch lasts longer

template <std::size_t N>
bool um_de(std::string_view chave, const std::string_view (&lista)[N]) {
  return std::find(std::begin(lista), std::end(lista), chave) != std::end(lista);
}

bool nao_negativo(const Json& v) {
  return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() >= 0;
}

bool nulo_ou_nao_negativo(const Json& v) { return v.is_null() || nao_negativo(v); }

bool inteiro_nao_negativo(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

// The place through the runs' own check, so that both kinds take the same.
std::variant<Json, std::string> lugar_de(const Json& v) {
  const MedidaChecada m = confere_medida(
      Json{{"lugar", v}, {"duracao", 0}, {"resumo", Json::object()}, {"notas", Json::object()}});
  if (const auto* erro = std::get_if<std::string>(&m)) return *erro;
  return std::get<Json>(m)["lugar"];
}

std::optional<std::string> confere_resumo(const Json& v, Json& saida) {
  if (!v.is_object()) return "resumo precisa ser um objeto com as figuras do acompanhamento";
  for (const auto& [chave, valor] : v.items())
    if (!um_de(chave, FIGURAS_DO_ACOMPANHAMENTO))
      return "membro desconhecido em resumo: \"" + chave.substr(0, MAX_LUGAR) + "\"";
  Json resumo = Json::object();
  for (std::string_view figura : FIGURAS_DO_ACOMPANHAMENTO) {
    const auto it = v.find(figura);
    const Json valor = it == v.end() ? Json(nullptr) : *it;
    if (!valor.is_null() && !nao_negativo(valor))
      return "resumo." + std::string(figura) + " precisa ser um número não negativo ou null";
    if (figura == "perda" && valor.is_number() && valor.get<double>() > 1)
      return "resumo.perda precisa ser uma fração de 0 a 1";
    resumo[std::string(figura)] = valor;
  }
  saida = std::move(resumo);
  return std::nullopt;
}

std::optional<std::string> confere_eventos(const Json& v, Json& saida) {
  const std::string forma =
      "eventos precisa ser uma lista de até " + std::to_string(MAX_EVENTOS_DO_ACOMPANHAMENTO) +
      " objetos com tipo (queda, perda, latencia ou pagina), inicio, duracao e pico";
  if (!v.is_array() || v.size() > MAX_EVENTOS_DO_ACOMPANHAMENTO) return forma;
  saida = Json::array();
  for (const Json& e : v) {
    if (!e.is_object()) return forma;
    for (const auto& [chave, valor] : e.items())
      if (!um_de(chave, MEMBROS_DO_EVENTO)) return forma;
    const Json tipo = e.value("tipo", Json()), pico = e.value("pico", Json());
    if (!tipo.is_string() || !um_de(tipo.get<std::string>(), TIPOS_DE_EVENTO) ||
        !nao_negativo(e.value("inicio", Json())) || !nao_negativo(e.value("duracao", Json())) ||
        !nulo_ou_nao_negativo(pico))
      return forma;
    saida.push_back(
        {{"tipo", tipo}, {"inicio", e["inicio"]}, {"duracao", e["duracao"]}, {"pico", pico}});
  }
  return std::nullopt;
}

// A list of at most `maximo` fixed-size arrays, each as `confere` says.
template <class Confere>
bool lista_de_tuplas(const Json& v, std::size_t maximo, std::size_t tamanho, Confere confere) {
  if (!v.is_array() || v.size() > maximo) return false;
  return std::all_of(v.begin(), v.end(), [&](const Json& t) {
    return t.is_array() && t.size() == tamanho && confere(t);
  });
}

// Each point [t, latency or null, packets sent, received].
std::optional<std::string> confere_serie(const Json& v) {
  if (lista_de_tuplas(v, MAX_PONTOS_DO_ACOMPANHAMENTO, 4, [](const Json& p) {
        return nao_negativo(p[0]) && nulo_ou_nao_negativo(p[1]) && inteiro_nao_negativo(p[2]) &&
               inteiro_nao_negativo(p[3]);
      }))
    return std::nullopt;
  return "serie precisa ser uma lista de até " + std::to_string(MAX_PONTOS_DO_ACOMPANHAMENTO) +
         " pontos [t, latência ou null, pacotes enviados, recebidos]";
}

// Each sample [t, download or null, upload or null], in bits per second.
std::optional<std::string> confere_vazao(const Json& v) {
  if (lista_de_tuplas(v, MAX_AMOSTRAS_DO_ACOMPANHAMENTO, 3, [](const Json& a) {
        return nao_negativo(a[0]) && nulo_ou_nao_negativo(a[1]) && nulo_ou_nao_negativo(a[2]);
      }))
    return std::nullopt;
  return "vazao precisa ser uma lista de até " + std::to_string(MAX_AMOSTRAS_DO_ACOMPANHAMENTO) +
         " amostras [t, download ou null, upload ou null]";
}

RespostaJson erro(int codigo, std::string_view texto) {
  return {codigo, json_texto(Json{{"erro", texto}})};
}

}  // namespace

AcompanhamentoChecado confere_acompanhamento(const Json& corpo) {
  if (!corpo.is_object()) return std::string("o acompanhamento precisa ser um objeto JSON");
  for (const auto& [chave, valor] : corpo.items())
    if (!um_de(chave, MEMBROS))
      return "membro desconhecido: \"" + chave.substr(0, MAX_LUGAR) + "\"";
  for (std::string_view m : MEMBROS)
    if (m != "lugar" && !corpo.contains(m)) return "falta " + std::string(m) + " no acompanhamento";
  Json a = Json::object();
  const auto lugar = lugar_de(corpo.value("lugar", Json("")));
  if (const auto* problema = std::get_if<std::string>(&lugar)) return *problema;
  a["lugar"] = std::get<Json>(lugar);
  const Json& duracao = corpo["duracao"];
  if (!nao_negativo(duracao) || duracao.get<double>() > MAX_DURACAO_S)
    return std::string("duracao precisa ser um número de segundos, de 0 a uma semana");
  a["duracao"] = duracao;
  for (const char* marca : {"parcial", "relay"}) {
    if (!corpo[marca].is_boolean()) return std::string(marca) + " precisa ser true ou false";
    a[marca] = corpo[marca];
  }
  if (auto problema = confere_resumo(corpo["resumo"], a["resumo"])) return *problema;
  if (auto problema = confere_eventos(corpo["eventos"], a["eventos"])) return *problema;
  const Json& passo = corpo["passo"];
  if (!inteiro_nao_negativo(passo) || passo.get<std::uint64_t>() < 1)
    return std::string("passo precisa ser um inteiro de 1 ou mais");
  a["passo"] = passo;
  if (auto problema = confere_serie(corpo["serie"])) return *problema;
  a["serie"] = corpo["serie"];
  if (auto problema = confere_vazao(corpo["vazao"])) return *problema;
  a["vazao"] = corpo["vazao"];
  return a;
}

Json registro_do_acompanhamento(const Json& acompanhamento, const Carimbo& c) {
  Json r = Json::object();
  r["tipo"] = TIPO;
  // The stamp as a run's record writes it: one form for both kinds.
  const Json medida = registro_da_medida(
      Json{{"lugar", ""}, {"duracao", 0}, {"resumo", Json::object()}, {"notas", Json::object()}},
      c);
  for (const auto& [chave, valor] : medida.items()) {
    if (chave == "lugar")
      r[chave] = acompanhamento["lugar"];
    else if (um_de(chave, MEMBROS_DO_CARIMBO))
      r[chave] = valor;
  }
  for (const auto& [chave, valor] : acompanhamento.items())
    if (chave != "lugar") r[chave] = valor;
  return r;
}

std::optional<Json> le_acompanhamento(const Json& linha) {
  if (!linha.is_object() || linha.value("tipo", Json()) != TIPO) return std::nullopt;
  Json corpo = Json::object(), carimbo = Json::object();
  for (const auto& [chave, valor] : linha.items()) {
    if (chave == "tipo") continue;
    (um_de(chave, MEMBROS_DO_CARIMBO) ? carimbo : corpo)[chave] = valor;
  }
  const AcompanhamentoChecado a = confere_acompanhamento(corpo);
  if (!std::holds_alternative<Json>(a)) return std::nullopt;
  // The stamp read back through a run's own reader.
  carimbo.update(
      Json{{"lugar", ""}, {"duracao", 0}, {"resumo", Json::object()}, {"notas", Json::object()}});
  const std::optional<Json> medida = le_registro(json_texto(carimbo));
  if (!medida) return std::nullopt;
  Carimbo c{(*medida)["quando"], (*medida)["cliente"], (*medida)["servidor"], std::nullopt,
            std::nullopt};
  if ((*medida)["endereco"].is_string()) c.endereco = (*medida)["endereco"].get<std::string>();
  if (!(*medida)["cabo"].is_null()) c.cabo = (*medida)["cabo"].get<int>();
  return registro_do_acompanhamento(std::get<Json>(a), c);
}

CorpoDaMedida corpo_do_acompanhamento(bool permitido, std::int64_t tamanho,
                                      bool transfer_encoding) {
  return corpo_limitado(permitido, tamanho, transfer_encoding,
                        "só se guarda um acompanhamento pelo painel, na rede local",
                        MAX_CORPO_DO_ACOMPANHAMENTO,
                        "acompanhamento grande demais: o limite é de 32 KiB");
}

RespostaJson guarda_acompanhamento(std::string_view corpo, const Carimbo& carimbo,
                                   Historico& historico) {
  const Json j = Json::parse(corpo, nullptr, false);
  if (j.is_discarded()) return erro(400, CORPO_NAO_E_JSON);
  const AcompanhamentoChecado checado = confere_acompanhamento(j);
  if (const auto* problema = std::get_if<std::string>(&checado)) return erro(400, *problema);
  const Json registro = registro_do_acompanhamento(std::get<Json>(checado), carimbo);
  const bool gravado = historico.acrescenta(registro);
  return {200, json_texto(Json{{"acompanhamento", registro}, {"gravado", gravado}})};
}

}  // namespace servidor
