// The one address this server announces, and the server code: the text a
// phone reads from the QR Code to find the server.
//
// Thread-safe: the pure functions share nothing; endereco_anunciado reads
// only the interface caches, which are replaced whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servidor/rede/interfaces.h"

namespace rede {

struct Candidato {
  std::string ip;
  std::optional<int> cabo;  // 1 wired, 0 Wi-Fi, none unknown (virtual adapters among them)
};

// The choice rule over `privados` (in their order) and the outgoing address:
// the wired ones, else the Wi-Fi ones, preferring the outgoing address among
// them and the first otherwise; with neither, the outgoing address as it is.
std::optional<std::string> escolhe_anunciado(const std::vector<Candidato>& privados,
                                             const std::optional<std::string>& de_saida);

// The rule over the inventory's private addresses and the system's outgoing
// address; none with no network. Asks the system for the outgoing address on
// every call; the classification comes from the inventory's caches.
std::optional<std::string> endereco_anunciado(Inventario& inventario = Inventario::do_sistema());

// "kestrom://servidor?h=<h>&p=<p>&e=<e>&n=<n percent-encoded>".
std::string texto_do_codigo(std::string_view h, int p, int e, std::string_view n);

// The panel's own address, "http://<h>:<p>/", with "?lugar=<lugar
// percent-encoded as the code's name>" when a place is given.
std::string endereco_do_painel(std::string_view h, int p, std::string_view lugar);

}  // namespace rede
