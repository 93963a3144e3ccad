#include "servidor/config/json_texto.h"

#include <cstdint>

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

void escreve(const Json& v, std::string& saida) {
  if (v.is_object()) {
    saida += '{';
    const char* separador = "";
    for (const auto& membro : v.items()) {
      saida += separador;
      escreve(Json(membro.key()), saida);
      saida += ": ";
      escreve(membro.value(), saida);
      separador = ", ";
    }
    saida += '}';
  } else if (v.is_array()) {
    saida += '[';
    const char* separador = "";
    for (const Json& elemento : v) {
      saida += separador;
      escreve(elemento, saida);
      separador = ", ";
    }
    saida += ']';
  } else if (v.is_number_integer()) {
    // The state is mostly integers: written here, they skip a serializer each.
    saida += v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                    : std::to_string(v.get<std::int64_t>());
  } else if (v.is_boolean()) {
    saida += v.get<bool>() ? "true" : "false";
  } else if (v.is_null()) {
    saida += "null";
  } else {
    saida += v.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

}  // namespace

std::string json_texto(const nlohmann::ordered_json& valor) {
  std::string saida;
  escreve(valor, saida);
  return saida;
}

}  // namespace servidor
