// Which requests the server serves at all: the Host a request must name (a
// defence against DNS rebinding), and the two rules the control operations
// add: the local-network rule (rede::rede_local of the TCP peer's address,
// never a header) and the same-origin rule.
//
// Pure functions over their arguments, except `hosts_permitidos()`, which
// reads the configuration in force and the adapter map; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "servidor/http/pedido.h"
#include "servidor/rede/interfaces.h"

namespace servidor {

// Names accepted besides the computer's addresses, in order: the development
// name, "localhost", "127.0.0.1", "<COMPUTADOR>.local", "kestrom-<COMPUTADOR>.local".
const std::vector<std::string>& NOMES();

// "<name>:<port>" for every address of `placas`, then every entry of NOMES.
std::vector<std::string> hosts_permitidos(const rede::MapaDePlacas& placas, std::uint16_t porta);
// With this computer's adapter map and the portaHttp in force.
std::vector<std::string> hosts_permitidos();

// The Host check of a request: exactly one Host field, equal character for
// character to one of `permitidos`; several are `repetido` (RFC 9112, 3.2).
enum class Host { aceito, repetido, desconhecido };
Host confere_host(const Cabecalhos& cabecalhos, const std::vector<std::string>& permitidos);

// The request's first Origin when it is one of `origens`, as listed there.
std::optional<std::string_view> origem_listada(const Cabecalhos& cabecalhos,
                                               std::span<const std::string_view> origens);

// The shutdown's rule: no Origin, or exactly "http://" and the request's Host.
bool mesma_origem(std::optional<std::string_view> origem, std::string_view host);

}  // namespace servidor
