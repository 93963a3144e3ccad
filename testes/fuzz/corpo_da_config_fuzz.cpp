// The body of PUT /api/config: any bytes read as the change does (not JSON,
// or a value that is not an object, changes nothing), checked by `valida`
// over the defaults, and the answer's JSON text built from the outcome.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <variant>

#include "servidor/config/configuracao.h"
#include "servidor/config/json_texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  using Json = nlohmann::ordered_json;
  const std::string_view corpo(reinterpret_cast<const char*>(dados), tamanho);
  Json novo = corpo.empty() ? Json::object() : Json::parse(corpo, nullptr, false);
  if (novo.is_discarded()) return 0;
  if (!novo.is_object()) novo = Json::object();
  const servidor::Validacao v = servidor::valida(novo, servidor::PADRAO());
  if (const auto* erro = std::get_if<std::string>(&v)) {
    servidor::json_texto(Json{{"erro", *erro}});
    return 0;
  }
  const servidor::Configuracao& nova = std::get<servidor::Configuracao>(v);
  // What passed once passes again, unchanged.
  const servidor::Validacao de_novo =
      servidor::valida(servidor::para_json(nova), servidor::PADRAO());
  if (!std::holds_alternative<servidor::Configuracao>(de_novo) ||
      !(std::get<servidor::Configuracao>(de_novo) == nova))
    std::abort();
  servidor::json_texto(
      Json{{"config", servidor::para_json(nova)}, {"reinicia", true}, {"gravado", false}});
  return 0;
}
