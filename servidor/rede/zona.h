// The records this computer answers for by mDNS, and the rules that decide
// them: which records a service has (RFC 6763), which names may be used, who
// wins a name (RFC 6762 sections 8 and 9) and what a query gets back (RFC 6762
// sections 6 and 7). Pure: the responder (mdns.h) owns the sockets and clock.
//
// Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "servidor/rede/dns.h"

namespace rede {

// RFC 6762 section 10: records that name the host or are held by it live
// 120 s in caches, the others 75 minutes.
inline constexpr std::uint32_t TTL_DO_HOST = 120;
inline constexpr std::uint32_t TTL_DO_SERVICO = 4500;
// The most a one-shot resolver may cache our answer (section 6.7).
inline constexpr std::uint32_t TTL_LEGADO = 10;

struct Servico {
  std::string instancia;  // one label, UTF-8
  std::string tipo;       // such as "_kestrom._tcp.local."
  std::string host;       // such as "kestrom-PC.local."
  std::string endereco;   // IPv4 text, the one address announced
  std::uint16_t porta = 0;
  std::vector<std::string> txt;  // "chave=valor" each, in order
  bool operator==(const Servico&) const = default;
};

dns::Nome nome_da_instancia(const Servico& s);

// PTR (shared), SRV, TXT, A and NSEC (unique), with their TTLs.
std::vector<dns::Registro> registros_de(const Servico& s);

// Why this text cannot be an instance label, or none: one label of 1 to 63
// bytes with no control characters (RFC 6763 section 4.1.1).
std::optional<std::string> erro_da_instancia(std::string_view instancia);

// The name of the n-th try after conflicts: the configured name at the first,
// then with "-2", "-3"... always from the configured name.
std::string instancia_da_tentativa(const std::string& configurada, int tentativa);

// The host name of the n-th try after conflicts: "kestrom-PC.local." at the
// first, then "kestrom-PC-2.local."... with the first label cut, at a whole
// UTF-8 character, so that it keeps to 63 bytes.
std::string host_da_tentativa(const std::string& configurado, int tentativa);

// While probing (RFC 6762 section 8.1): a record received from another host
// that claims one of `nossos` names with other data, of whatever type.
// Goodbyes (TTL 0) claim nothing.
bool conflita(const dns::Registro& recebido, const std::vector<dns::Registro>& nossos);

// Once the name is ours (section 9): a record of another host with the name,
// type and class of one of `nossos` unique records and other data.
bool contradiz(const dns::Registro& recebido, const std::vector<dns::Registro>& nossos);

enum class Desempate { GANHAMOS, PERDEMOS, EMPATE };

// Two hosts probing one name at once: the records compared as RFC 6762
// section 8.2 says; the lexicographically later set wins. EMPATE is our own
// probe come back, or a host offering the very same records.
Desempate desempata(std::vector<dns::Registro> nossos, std::vector<dns::Registro> deles);

// What a query gets from `zona`: answers for multicast on the interface it
// came in by, and answers for the asker alone. An empty `respostas` means
// nothing to send.
struct Respostas {
  dns::Mensagem multicast;
  dns::Mensagem unicast;
};

// `legado`: the query came from a port other than 5353, a one-shot resolver
// that is answered alone, with its id and questions, TTLs of at most 10 s and
// no cache-flush bits (section 6.7). `multicast_recente` says whether a
// record went out by multicast on that interface within a quarter of its TTL,
// so that a question asking for a unicast answer may get one (section 5.4).
Respostas responde(const dns::Mensagem& consulta, bool legado,
                   const std::vector<dns::Registro>& zona,
                   const std::function<bool(const dns::Registro&)>& multicast_recente);

// The record's identity for bookkeeping: name without letter case, type,
// class and data.
std::string chave_do_registro(const dns::Registro& r);

}  // namespace rede
