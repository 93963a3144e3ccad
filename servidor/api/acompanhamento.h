// A watch of a place as the history keeps it: the check of what a panel
// sends at its end (the place, its length, whether it was stopped early,
// whether the relay measured the loss, the figures, the events, the series
// reduced to at most MAX_PONTOS_DO_ACOMPANHAMENTO points, the throughput
// samples), the record kept beside the runs in the same file, marked
// "tipo": "acompanhamento" so that a reader that knows only runs leaves it
// alone, and that record read back from a line.
//
// Thread-safe (pure), but for guarda_acompanhamento, which the history
// serialises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "servidor/api/historico.h"
#include "servidor/api/medicao.h"
#include "servidor/api/medidas.h"

namespace servidor {

inline constexpr std::size_t MAX_PONTOS_DO_ACOMPANHAMENTO = 300;
inline constexpr std::size_t MAX_EVENTOS_DO_ACOMPANHAMENTO = 200;
inline constexpr std::size_t MAX_AMOSTRAS_DO_ACOMPANHAMENTO = 100;
// 300 points of about 25 bytes, 200 events of about 75, 100 samples of about
// 35 and the figures fit with room; a one-hour watch sends about 10 KiB.
inline constexpr std::size_t MAX_CORPO_DO_ACOMPANHAMENTO = 32 * 1024;

// The figures of a watch's "resumo", each a number of 0 or more, or null
// where the watch had nothing to say (no loss measure without the relay).
inline constexpr std::string_view FIGURAS_DO_ACOMPANHAMENTO[] = {
    "segundos",        "medidos",  "semMedir",   "quedas",   "maiorQueda", "quandoMaiorQueda",
    "latenciaAlta",    "latencia", "latencia95", "jitter",   "perda",      "segundosComPerda",
    "segundosDaPerda", "atraso",   "variacao",   "download", "upload",     "amostras"};
inline constexpr std::string_view TIPOS_DE_EVENTO[] = {"queda", "perda", "latencia", "pagina"};

// The body checked, in the order a record keeps it: "lugar", "duracao",
// "parcial", "relay", "resumo", "eventos", "passo", "serie", "vazao". Or
// the sentence for the first problem found.
using AcompanhamentoChecado = std::variant<nlohmann::ordered_json, std::string>;
AcompanhamentoChecado confere_acompanhamento(const nlohmann::ordered_json& corpo);

// The record kept: "tipo", then the stamp's members as a run has them, then
// the checked body's.
nlohmann::ordered_json registro_do_acompanhamento(const nlohmann::ordered_json& acompanhamento,
                                                  const Carimbo& c);

// A line's JSON as a watch's record, or nothing when it is not a whole one.
std::optional<nlohmann::ordered_json> le_acompanhamento(const nlohmann::ordered_json& linha);

// Before the body, as corpo_da_medida, with this kind's own limit.
CorpoDaMedida corpo_do_acompanhamento(bool permitido, std::int64_t tamanho, bool transfer_encoding);

// The POST once its body is read: 400 with the first problem, or 200 with
// the record kept and whether it reached the stick ("gravado").
RespostaJson guarda_acompanhamento(std::string_view corpo, const Carimbo& carimbo,
                                   Historico& historico);

}  // namespace servidor
