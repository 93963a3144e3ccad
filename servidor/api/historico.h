// The history of runs kept on the stick: medidas.jsonl in the data folder,
// one JSON line per run, oldest first, at most MAX_MEDIDAS. A run is added
// in one write at the end of the file; any other change (the cap, a
// clearing, a repair) rewrites the file through medidas.jsonl.novo and one
// atomic replace, so that a reader sees the old file or the new one. A
// process killed mid-write leaves at worst a cut last line, which loading
// drops and repairs. Where the folder takes no writes, or a write failed,
// the history lives in memory and says so.
//
// Thread-safe: changes run one at a time; readers take a snapshot and never
// wait for a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace servidor {

namespace fs = std::filesystem;

inline constexpr std::size_t MAX_MEDIDAS = 2000;

class Historico {
 public:
  struct Retrato {
    std::vector<std::string> linhas;  // each record's JSON text, oldest first
    bool gravado = true;              // all of it is in the file
    std::uint64_t mudancas = 0;       // changes since loading
  };

  // Loads `arquivo` (none: an empty history), dropping lines that are not
  // whole records, and rewrites it when it held such lines or more than
  // `maximo` records. With `gravavel` false nothing is ever written.
  Historico(fs::path arquivo, bool gravavel, std::size_t maximo = MAX_MEDIDAS);
  Historico(const Historico&) = delete;
  Historico& operator=(const Historico&) = delete;

  std::shared_ptr<const Retrato> retrato() const;
  // The wall-clock milliseconds of loading: with the changes since, a mark
  // that differs from any earlier process's.
  std::uint64_t inicio() const { return _inicio; }
  // Adds a record (registro_da_medida), dropping the oldest beyond the cap.
  // True if the history, this record included, is in the file.
  bool acrescenta(const nlohmann::ordered_json& registro);
  // Empties the history; true if the file is empty too.
  bool apaga();

 private:
  bool _grava(const std::vector<std::string>& linhas, const std::string* acrescida);
  void _publica(std::vector<std::string> linhas, bool gravado);

  const fs::path _arquivo;
  const bool _gravavel;
  const std::size_t _maximo;
  const std::uint64_t _inicio;
  bool _em_dia = false;  // the file holds exactly the published lines
  std::mutex _trava_das_mudancas;
  mutable std::mutex _trava_do_retrato;
  std::shared_ptr<const Retrato> _retrato;
};

// medidas.jsonl beside servidor.json, written as GRAVAVEL says; loaded at the
// first call (start-up makes it), never destroyed.
Historico& HISTORICO();

}  // namespace servidor
