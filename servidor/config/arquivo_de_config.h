// servidor.json: loading it (or, when there is none, the one setting the
// companion app's rules file may give), and saving it atomically in its fixed
// layout: a reader sees the old file or the new one, never half of one.
//
// Thread-safe: saves are serialised among themselves; loading only reads.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "servidor/config/configuracao.h"
#include "servidor/config/em_vigor.h"

namespace servidor {

namespace fs = std::filesystem;

// A servidor.json or rules file that cannot be used; what() is a sentence
// for the user.
class ErroDeConfig : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// servidor.json in the data folder. Until start-up sets it, the one in the
// data folder that neither option names.
extern EmVigor<fs::path>& CONFIG;  // never destroyed, like CFG

// The companion app's rules file, under the parent of the program folder.
// It exists only inside the app's source tree.
const fs::path& REGRAS();

// PADRAO with the six members of `caminho` over it, taken as stored (no bound
// check). Without that file, PADRAO with the integer "carga"."portaEco" of
// `regras`, if there is one. Writes nothing.
// Throws ErroDeConfig for a file that cannot be read, starts with a UTF-8
// byte-order mark or is not JSON, for a servidor.json that is not an object,
// and for one of the six members of the wrong JSON type.
Configuracao carrega_config(const fs::path& caminho, const fs::path& regras = REGRAS());
Configuracao carrega_config();  // CONFIG

// The file's text: "{", one member per line indented by two blanks, "}", each
// line ended by the system's line break.
std::string texto_da_config(const Configuracao& c);

// Saves through "<caminho>.novo", owner-only, renamed over `caminho` in one
// step. On failure prints why, leaves any earlier file as it was and returns
// false; the caller's record then holds in memory only.
bool grava_config(const Configuracao& c, const fs::path& caminho);
bool grava_config(const Configuracao& c);  // into CONFIG

}  // namespace servidor
