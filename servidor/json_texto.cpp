#include "servidor/json_texto.h"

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
