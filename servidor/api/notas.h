// The technician's notes of the report: one short text kept on the stick
// beside the history (notas.json in the data folder, 0600), so that it is
// still there next time. Clearing the history leaves them: they describe the
// visit, not the runs. Where the folder takes no writes, or a write failed,
// the notes live in memory and say why.
//
// The routes as values: GET answers the notes; PUT replaces them, only from
// the local network and the panel's own origin (as the history's clearing),
// its body by Content-Length alone and at most MAX_CORPO_DAS_NOTAS bytes.
//
// Thread-safe: changes run one at a time; readers never see half of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "servidor/api/medidas.h"

namespace servidor {

inline constexpr std::size_t MAX_NOTAS = 2000;  // characters
// 2,000 characters, each as a JSON escape of a 4-byte character at worst.
inline constexpr std::size_t MAX_CORPO_DAS_NOTAS = 32 * 1024;

class Notas {
 public:
  struct Retrato {
    std::string texto;
    bool gravado = true;
    std::string aviso;  // when not gravado, why
  };

  // Loads `arquivo` (none: no notes). A file that cannot be read is never
  // written over: the notes then hold only until shutdown.
  Notas(std::filesystem::path arquivo, bool gravavel);
  Notas(const Notas&) = delete;
  Notas& operator=(const Notas&) = delete;

  Retrato atual() const;
  // `texto` as checked by confere_notas.
  Retrato troca(std::string texto);

 private:
  const std::filesystem::path _arquivo;
  bool _gravavel;
  mutable std::mutex _trava;
  Retrato _atual;
};

// The notes of a PUT body {"notas": "<text>"}: at most MAX_NOTAS characters,
// no control character but line breaks and tabs. Or the sentence for the user.
std::optional<std::string> confere_notas(std::string_view corpo, std::string& texto);

CorpoDaMedida corpo_das_notas(bool permitido, std::int64_t tamanho, bool transfer_encoding);
// {"notas": "<text>", "gravado": <bool>}, and "aviso" when that is false.
RespostaJson notas_atuais(const Notas& notas);
// 400 with the problem, or 200 as notas_atuais after the change.
RespostaJson guarda_notas(std::string_view corpo, Notas& notas);

// notas.json beside servidor.json, written as GRAVAVEL says; never destroyed.
Notas& NOTAS();

}  // namespace servidor
