#include "servidor/config/json_texto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

struct CasoDeTexto {
  const char* descricao;
  Json valor;
  std::string texto;
};

class JsonTexto : public testing::TestWithParam<CasoDeTexto> {};

TEST_P(JsonTexto, Escreve) { EXPECT_EQ(json_texto(GetParam().valor), GetParam().texto); }

INSTANTIATE_TEST_SUITE_P(
    Casos, JsonTexto,
    testing::Values(
        CasoDeTexto{"aninhado",
                    Json{{"z", 1}, {"a", Json::array({1, 2, Json{{"c", nullptr}}})}, {"b", true}},
                    R"({"z": 1, "a": [1, 2, {"c": null}], "b": true})"},
        CasoDeTexto{"vazios", Json{{"o", Json::object()}, {"l", Json::array()}},
                    R"({"o": {}, "l": []})"},
        CasoDeTexto{"acentos_crus", Json{{"nome", "Sala ação ☃ 😀"}},
                    R"({"nome": "Sala ação ☃ 😀"})"},
        CasoDeTexto{"escapes", Json("\"\\/\n\t\x01\x7f"), "\"\\\"\\\\/\\n\\t\\u0001\x7f\""},
        CasoDeTexto{"chave_escapada", Json{{"a\"b", 1}}, R"({"a\"b": 1})"},
        CasoDeTexto{"utf8_invalido",
                    Json("a\xFF"
                         "b\xC3"),
                    "\"a\xEF\xBF\xBD"
                    "b\xEF\xBF\xBD\""},
        CasoDeTexto{"numeros",
                    Json::array({-3, std::numeric_limits<std::uint64_t>::max(), 0.5, 1.0, 1e300}),
                    "[-3, 18446744073709551615, 0.5, 1.0, 1e+300]"},
        CasoDeTexto{"nao_numero", Json::array({std::nan(""), INFINITY}), "[null, null]"}),
    [](const testing::TestParamInfo<CasoDeTexto>& i) { return i.param.descricao; });

}  // namespace
}  // namespace servidor
