// The configuration change of PUT /api/config, from the body to the answer:
// the body read as JSON, merged over the stored record and checked, the
// changed ports probed, the record saved. The caller reads the stored record,
// puts the answer's record in force and schedules the reopening; it also
// holds the lock that runs changes one at a time.
//
// Pure but for what `pode_abrir` and `grava` do; thread-safe as they are.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "servidor/config/configuracao.h"

namespace servidor {

// The answer to a body that is not JSON, also when its length cannot be read.
inline constexpr std::string_view CORPO_NAO_E_JSON = "corpo não é JSON";

// The record as stored now, or why the file could not be read.
using Guardada = std::variant<Configuracao, std::string>;

struct Mudanca {
  int codigo;
  nlohmann::ordered_json resposta;
  std::optional<Configuracao> nova;  // to put in force: only when accepted
  bool reinicia = false;             // a port or the name changed: reopen the services
};

// Whether `porta` could be opened now, UDP or TCP.
using SondaDePorta = std::function<bool(int porta, bool udp)>;
// Saves a record; false when it could not be written.
using Gravacao = std::function<bool(const Configuracao&)>;

// `corpo` is the body as sent (empty counts as {}; JSON that is not an
// object changes nothing). Ports equal to those in force are never probed:
// this server holds them. A refused change saves nothing.
Mudanca muda_config(std::string_view corpo, const Guardada& guardada, const Configuracao& em_vigor,
                    const SondaDePorta& pode_abrir, const Gravacao& grava);

}  // namespace servidor
