// Whether to tell the person at the computer that no other device has
// reached the server: up for a while, and every client so far was this very
// computer (a loopback address or one of its own). The two usual causes lie
// outside the server: the phone on another network (a guest Wi-Fi, an access
// point that isolates its clients), or the computer's firewall refusing
// inbound connections. The firewall's reading names the cause when it can.
//
// Thread-safe (pure).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plataforma/firewall.h"

namespace servidor {

inline constexpr double ESPERA_DO_ALCANCE = 120;  // seconds up before the notice

struct EntradaDoAlcance {
  double no_ar = 0;                   // seconds since start
  std::vector<std::string> chegadas;  // clients that reached the server
  std::vector<std::string> proprios;  // this computer's addresses
  plataforma::LeituraDoFirewall firewall;
  int porta = 8787;  // portaHttp in force
  double espera = ESPERA_DO_ALCANCE;
};

struct AvisoDeAlcance {
  std::optional<std::string> causa;  // a sentence, when the system knows it
  std::vector<std::string> passos;   // what to do or check, in order
};

std::optional<AvisoDeAlcance> aviso_de_alcance(const EntradaDoAlcance& e);

// {"aviso": null} or {"aviso": {"causa": <text or null>, "passos": [...]}}.
std::string texto_do_alcance(const std::optional<AvisoDeAlcance>& aviso);

}  // namespace servidor
