// The configuration record: six settings, their defaults and bounds, the one
// check every change passes, and the record in force for the whole process.
//
// Thread-safe: the functions are pure; CFG is replaced whole (EmVigor).
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "servidor/config/em_vigor.h"

namespace servidor {

// Member order is the order of servidor.json and of every JSON body that
// carries the record.
struct Configuracao {
  std::string nome;
  int portaHttp = 8787;
  int portaEco = 9000;
  int portaFonte = 9001;
  int turnPorta = 3478;
  int maxMb = 250;  // decimal megabytes
  bool operator==(const Configuracao&) const = default;
};

// The defaults, named after COMPUTADOR. Computed on the first call.
const Configuracao& PADRAO();

// The bounds of the integer settings, in the order `valida` checks them,
// which is also their order in the record.
struct Limite {
  const char* chave;
  int Configuracao::*campo;
  int minimo;
  int maximo;
};
inline constexpr std::array<Limite, 5> LIMITES = {{
    {"portaHttp", &Configuracao::portaHttp, 1024, 65535},
    {"portaEco", &Configuracao::portaEco, 1024, 65535},
    {"portaFonte", &Configuracao::portaFonte, 1024, 65535},
    {"turnPorta", &Configuracao::turnPorta, 1024, 65535},
    {"maxMb", &Configuracao::maxMb, 1, 1000},
}};

// The value of `v` if it is a JSON integer that fits an int: not a boolean,
// not a string, not a number written with a fraction or an exponent.
std::optional<int> inteiro_de(const nlohmann::ordered_json& v);

// The six members in record order.
nlohmann::ordered_json para_json(const Configuracao& c);

// Either the merged record or the first error, a sentence for the user.
using Validacao = std::variant<Configuracao, std::string>;

// `novo` over `base`: the integer members in LIMITES order, then the name
// (stored trimmed), then the port collisions. Members other than the six, and
// a `novo` that is not an object, change nothing.
Validacao valida(const nlohmann::ordered_json& novo, const Configuracao& base);

// The record in force. Readers take one copy per request (CFG.atual()) and use
// only it; a change builds a new record and calls CFG.troca. PADRAO until
// start-up loads the stored one.
using ConfiguracaoEmVigor = EmVigor<Configuracao>;
extern ConfiguracaoEmVigor& CFG;  // never destroyed, like EST

}  // namespace servidor
