// A line of medidas.jsonl and a body of POST /api/medidas under arbitrary
// input: reading never fails, and whatever passes comes back unchanged from
// its own JSON line, so that the next reader of the file sees the same run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "servidor/api/medicao.h"
#include "servidor/config/json_texto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view texto(reinterpret_cast<const char*>(dados), tamanho);
  if (const auto r = servidor::le_registro(texto)) {
    if (servidor::le_registro(servidor::json_texto(*r)) != r) std::abort();
  }
  const auto corpo = nlohmann::ordered_json::parse(texto, nullptr, false);
  if (corpo.is_discarded()) return 0;
  const servidor::MedidaChecada m = servidor::confere_medida(corpo);
  if (const auto* medida = std::get_if<nlohmann::ordered_json>(&m)) {
    const auto r =
        servidor::registro_da_medida(*medida, {"2026-12-18T20:00:00Z", "10.0.0.5", "S", {}, {}});
    if (servidor::le_registro(servidor::json_texto(r)) != r) std::abort();
  }
  return 0;
}
