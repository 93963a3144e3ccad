// The DNS message codec of the mDNS responder (RFC 1035 wire format with the
// mDNS uses of the class field's top bit, RFC 6762 sections 5.4 and 10.2).
// Pure: bytes in, values out and back, no I/O.
//
// `le` never reads past the end of its input whatever lengths the message
// claims; anything malformed gives no message at all.
//
// Thread-safe: no shared state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rede::dns {

inline constexpr std::uint16_t TIPO_A = 1;
inline constexpr std::uint16_t TIPO_PTR = 12;
inline constexpr std::uint16_t TIPO_TXT = 16;
inline constexpr std::uint16_t TIPO_AAAA = 28;
inline constexpr std::uint16_t TIPO_SRV = 33;
inline constexpr std::uint16_t TIPO_NSEC = 47;
inline constexpr std::uint16_t TIPO_QUALQUER = 255;  // "ANY" in questions
inline constexpr std::uint16_t CLASSE_IN = 1;
inline constexpr std::uint16_t CLASSE_QUALQUER = 255;

// Header flags.
inline constexpr std::uint16_t FLAG_RESPOSTA = 0x8000;    // QR
inline constexpr std::uint16_t FLAG_AUTORIDADE = 0x0400;  // AA
inline constexpr std::uint16_t MASCARA_OPCODE = 0x7800;
inline constexpr std::uint16_t MASCARA_RCODE = 0x000F;

inline constexpr std::size_t MAX_ROTULO = 63;  // bytes of one label
inline constexpr std::size_t MAX_NOME = 255;   // bytes of a whole name on the wire

// A domain name as its labels, without the empty root label. Labels are kept
// apart because an instance name may hold dots of its own ("Sala 2.0").
using Nome = std::vector<std::string>;

// "a.b.local." (final dot optional) as labels; for names whose labels hold no dot.
Nome nome_de(std::string_view texto);
// Labels joined by dots, with the final dot: for logs and comparisons in tests.
std::string texto_de(const Nome& nome);
// DNS compares names without regard to ASCII case (RFC 1035 section 2.3.3).
bool mesmo_nome(const Nome& a, const Nome& b);

struct Pergunta {
  Nome nome;
  std::uint16_t tipo = 0;
  std::uint16_t classe = CLASSE_IN;
  bool unicast = false;  // the QU bit: the asker wants a unicast answer
  bool operator==(const Pergunta&) const = default;
};

struct Srv {
  std::uint16_t prioridade = 0;
  std::uint16_t peso = 0;
  std::uint16_t porta = 0;
  Nome alvo;
  bool operator==(const Srv&) const = default;
};

struct Ptr {
  Nome alvo;
  bool operator==(const Ptr&) const = default;
};

struct Txt {
  std::vector<std::string> textos;  // each at most 255 bytes
  bool operator==(const Txt&) const = default;
};

struct A {
  std::array<std::uint8_t, 4> endereco{};
  bool operator==(const A&) const = default;
};

// The types that exist at `proximo` (RFC 4034 section 4, as RFC 6762 section
// 6.1 uses it to say which types a name does not have).
struct Nsec {
  Nome proximo;
  std::vector<std::uint16_t> tipos;  // ascending
  bool operator==(const Nsec&) const = default;
};

// Data of a type this codec does not read, kept as it came.
struct Bruto {
  std::vector<std::byte> bytes;
  bool operator==(const Bruto&) const = default;
};

using Dados = std::variant<Ptr, Srv, Txt, A, Nsec, Bruto>;

struct Registro {
  Nome nome;
  std::uint16_t tipo = 0;
  std::uint16_t classe = CLASSE_IN;
  bool cache_flush = false;  // the record is unique: caches drop older copies
  std::uint32_t ttl = 0;
  Dados dados;
  bool operator==(const Registro&) const = default;
};

struct Mensagem {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Pergunta> perguntas;
  std::vector<Registro> respostas;
  std::vector<Registro> autoridade;
  std::vector<Registro> adicionais;
  bool operator==(const Mensagem&) const = default;
};

// The message in `bytes`, or none when it is malformed in any way.
std::optional<Mensagem> le(std::span<const std::byte> bytes);

// The message on the wire, names compressed. Throws std::invalid_argument for
// what the wire cannot hold (a label over 63 bytes, a name over 255, a TXT
// string over 255, data over 65535 bytes).
std::vector<std::byte> escreve(const Mensagem& mensagem);

// The record's data on the wire without compression and with its names as
// given: the form compared in the tie-break of simultaneous probes (RFC 6762
// section 8.2).
std::vector<std::byte> dados_sem_compressao(const Registro& registro);

}  // namespace rede::dns
