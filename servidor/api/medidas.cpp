#include "servidor/api/medidas.h"

#include <cstdint>

#include "servidor/api/mudanca.h"
#include "servidor/config/json_texto.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

const char* const SO_PELO_PAINEL = "só se guarda uma medida pelo painel, na rede local";
const char* const APAGA_SO_PELO_PAINEL =
    "só se apaga o histórico pelo próprio painel, na rede local";
const char* const GRANDE_DEMAIS = "medida grande demais: o limite é de 16 KiB";

RespostaJson erro(int codigo, std::string_view texto, bool fecha = false) {
  return {codigo, json_texto(Json{{"erro", texto}}), fecha};
}

}  // namespace

CorpoDaMedida corpo_da_medida(bool permitido, std::int64_t tamanho, bool transfer_encoding) {
  return corpo_limitado(permitido, tamanho, transfer_encoding, MAX_CORPO_DA_MEDIDA, SO_PELO_PAINEL,
                        GRANDE_DEMAIS);
}

CorpoDaMedida corpo_limitado(bool permitido, std::int64_t tamanho, bool transfer_encoding,
                             std::size_t maximo, std::string_view so_pelo_painel,
                             std::string_view grande_demais) {
  // Refused before a byte of the body is read, so the connection closes.
  if (!permitido) return {erro(403, so_pelo_painel, true)};
  if (tamanho < 0) return {erro(400, CORPO_NAO_E_JSON, true)};
  if (tamanho > static_cast<std::int64_t>(maximo)) return {erro(413, grande_demais, true)};
  // After a transfer coding, what follows the declared length cannot be taken
  // for a new request.
  return {std::nullopt, static_cast<std::size_t>(tamanho), transfer_encoding};
}

RespostaJson guarda_medida(std::string_view corpo, const Carimbo& carimbo, Historico& historico) {
  const Json j = Json::parse(corpo, nullptr, false);
  if (j.is_discarded()) return erro(400, CORPO_NAO_E_JSON);
  const MedidaChecada checada = confere_medida(j);
  if (const auto* problema = std::get_if<std::string>(&checada)) return erro(400, *problema);
  const Json registro = registro_da_medida(std::get<Json>(checada), carimbo);
  const bool gravado = historico.acrescenta(registro);
  return {200, json_texto(Json{{"medida", registro}, {"gravado", gravado}})};
}

// Built from the kept lines, which are already JSON text in the answers' form.
RespostaJson lista_de_medidas(const Historico::Retrato& retrato) {
  std::string json = "{\"medidas\": [";
  for (auto l = retrato.linhas.rbegin(); l != retrato.linhas.rend(); ++l) {
    if (l != retrato.linhas.rbegin()) json += ", ";
    json += *l;
  }
  json += std::string("], \"gravado\": ") + (retrato.gravado ? "true" : "false") + "}";
  return {200, std::move(json)};
}

RespostaJson apaga_medidas(bool permitido, Historico& historico) {
  if (!permitido) return erro(403, APAGA_SO_PELO_PAINEL, true);
  return {200, json_texto(Json{{"gravado", historico.apaga()}})};
}

RespostaJson versao_das_medidas(const Historico& historico) {
  return {200, json_texto(Json{{"versao", std::to_string(historico.inicio()) + "-" +
                                              std::to_string(historico.retrato()->mudancas)}})};
}

}  // namespace servidor
