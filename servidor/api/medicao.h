// One run of the speed test as the history keeps it: the check of what a
// panel sends for it (the place, the engine's summary and scores, the run's
// duration), the members that only the server knows, and the record read
// back from a line of the history file.
//
// Thread-safe (pure).
#pragma once

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace servidor {

inline constexpr std::size_t MAX_LUGAR = 40;  // characters, as users count them

// A place as a person typed it or an address carried it: `aparado` gets it
// without the white space at its ends. Or the sentence for the user when it
// is longer than MAX_LUGAR characters, holds a control character (a line
// break, a tab) or is not UTF-8.
std::optional<std::string> confere_lugar(std::string_view lugar, std::string& aparado);

// The nine measures of the engine's summary (bits per second, milliseconds,
// a ratio for the loss), in the order a record keeps them.
inline constexpr std::string_view MEDIDAS[] = {
    "download",         "upload",          "latency",        "jitter",    "downLoadedLatency",
    "downLoadedJitter", "upLoadedLatency", "upLoadedJitter", "packetLoss"};
// The uses the engine scores, and its class names from worst to best.
inline constexpr std::string_view USOS_DA_NOTA[] = {"rtc", "streaming", "gaming"};
inline constexpr std::string_view CLASSES_DA_NOTA[] = {"bad", "poor", "average", "good", "great"};

// A run as a client sends it, checked: "lugar" (trimmed; "" when absent),
// "duracao" (seconds), "resumo" (every measure, in MEDIDAS order, null where
// the engine did not measure it: absent or null in the body) and "notas" (each use present, with
// "points" and "classificationName"), in that order. Or, for the first
// problem found, a sentence for the user: a member of the wrong type, a
// number that is not finite or is negative, a member this record lacks.
using MedidaChecada = std::variant<nlohmann::ordered_json, std::string>;
MedidaChecada confere_medida(const nlohmann::ordered_json& corpo);

// What only the server knows of a run: its stamp on it.
struct Carimbo {
  std::string quando;                   // UTC, as quando_utc writes it
  std::string cliente;                  // the client's address
  std::string servidor;                 // the name under which it answered
  std::optional<std::string> endereco;  // the announced address, if any
  std::optional<int> cabo;              // the server on a cable (1), on Wi-Fi (0), unknown
  bool ao_mesmo_tempo = false;          // another device measured during the run
};

// The record kept: "quando", "lugar", "cliente", "servidor", "endereco",
// "cabo", "duracao", "resumo", "notas", and "aoMesmoTempo" (true) only when
// the stamp says so. `medida` is a result of confere_medida.
nlohmann::ordered_json registro_da_medida(const nlohmann::ordered_json& medida, const Carimbo& c);

// A line of the history file as a record in the order above, or nothing when
// the line is not a whole record (cut by a crash, edited by hand).
std::optional<nlohmann::ordered_json> le_registro(std::string_view linha);

// "AAAA-MM-DDTHH:MM:SSZ", to the second.
std::string quando_utc(std::chrono::system_clock::time_point t);

}  // namespace servidor
