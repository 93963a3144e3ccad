// The history of runs kept on the stick: medidas.jsonl in the data folder,
// one JSON line per run, oldest first, at most MAX_MEDIDAS. A run is added
// in one write at the end of the file; any other change (the cap, a
// clearing, a repair) rewrites the file through medidas.jsonl.novo and one
// atomic replace, so that a reader sees the old file or the new one. A
// process killed mid-write leaves at worst a cut last line, which loading
// drops and repairs. A line that is no record of this version (a newer
// version's, a hand edit) is not ours to delete: it stays out of the list
// and goes into every rewrite as it was, counted by the cap, until a
// clearing. Where the folder takes no writes, or a write failed, the history
// lives in memory and says why.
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
    std::string aviso;                // when not, why: a sentence for the user
    std::uint64_t mudancas = 0;       // changes since loading
  };

  // Loads `arquivo` (none: an empty history), and rewrites it when its last
  // line was cut or it held more than `maximo` lines. With `gravavel` false
  // nothing is ever written.
  Historico(fs::path arquivo, bool gravavel, std::size_t maximo = MAX_MEDIDAS);
  Historico(const Historico&) = delete;
  Historico& operator=(const Historico&) = delete;

  std::shared_ptr<const Retrato> retrato() const;
  // The wall-clock milliseconds of loading: with the changes since, a mark
  // that differs from any earlier process's.
  std::uint64_t inicio() const { return _inicio; }
  // Adds a record (registro_da_medida), dropping the oldest line beyond the cap.
  // True if the history, this record included, is in the file.
  bool acrescenta(const nlohmann::ordered_json& registro);
  // Empties the history, the lines it does not read included; true if the
  // file is empty too.
  bool apaga();

 private:
  struct Linha {
    std::string texto;
    bool registro;  // else a line this version does not read, kept as it was
  };

  bool _grava(const std::vector<Linha>& linhas, const std::string* acrescida);
  void _publica(std::string aviso_se_falhou);

  const fs::path _arquivo;
  const bool _gravavel;
  const std::size_t _maximo;
  const std::uint64_t _inicio;
  bool _em_dia = false;        // the file holds exactly _linhas
  std::vector<Linha> _linhas;  // the history as the file is to hold it
  std::error_code _falha;      // the last write's, when it failed
  std::mutex _trava_das_mudancas;
  mutable std::mutex _trava_do_retrato;
  std::shared_ptr<const Retrato> _retrato;
};

// medidas.jsonl beside servidor.json, written as GRAVAVEL says; loaded at the
// first call (start-up makes it), never destroyed.
Historico& HISTORICO();

}  // namespace servidor
