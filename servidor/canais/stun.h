// The STUN message codec of the loss relay: the subset of STUN (RFC 8489)
// and TURN (RFC 8656) that a browser's relay traffic needs. Pure functions
// over byte spans; nothing here does I/O or keeps state. A received message
// is exactly what its length field declares: reading never goes past it,
// whatever the lengths inside it claim.
//
// Thread-safe (no shared state). Spans inside a parsed message point into
// the datagram it came from and live only as long as that datagram.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plataforma/cripto.h"
#include "plataforma/transporte.h"

namespace canais {

using Bytes = std::vector<std::uint8_t>;
using Vista = std::span<const std::uint8_t>;
using Transacao = std::array<std::uint8_t, 12>;

inline constexpr std::uint32_t MAGIC = 0x2112A442;  // RFC 8489 §5

// Methods.
inline constexpr std::uint16_t BINDING = 0x001;
inline constexpr std::uint16_t ALLOCATE = 0x003;
inline constexpr std::uint16_t REFRESH = 0x004;
inline constexpr std::uint16_t SEND = 0x006;
inline constexpr std::uint16_t DATA = 0x007;
inline constexpr std::uint16_t PERMISSAO = 0x008;  // CreatePermission
inline constexpr std::uint16_t CANAL = 0x009;      // ChannelBind

// Classes, as bits of the message type (RFC 8489 §5).
inline constexpr std::uint16_t C_PEDIDO = 0x0000;
inline constexpr std::uint16_t C_INDICACAO = 0x0010;
inline constexpr std::uint16_t C_SUCESSO = 0x0100;
inline constexpr std::uint16_t C_ERRO = 0x0110;

// Attributes (RFC 8489 §14, RFC 8656 §18).
inline constexpr std::uint16_t A_USUARIO = 0x0006;
inline constexpr std::uint16_t A_INTEGRIDADE = 0x0008;
inline constexpr std::uint16_t A_ERRO = 0x0009;
inline constexpr std::uint16_t A_NUMERO_DO_CANAL = 0x000C;
inline constexpr std::uint16_t A_VIDA = 0x000D;
inline constexpr std::uint16_t A_PAR = 0x0012;
inline constexpr std::uint16_t A_DADOS = 0x0013;
inline constexpr std::uint16_t A_REALM = 0x0014;
inline constexpr std::uint16_t A_NONCE = 0x0015;
inline constexpr std::uint16_t A_RETRANSMITIDO = 0x0016;
inline constexpr std::uint16_t A_TRANSPORTE = 0x0019;
inline constexpr std::uint16_t A_VISTO = 0x0020;
inline constexpr std::uint16_t A_IMPRESSAO = 0x8028;

// Sizes on the wire.
inline constexpr std::size_t CABECALHO = 20;             // type, length, cookie, transaction ID
inline constexpr std::size_t CABECALHO_DE_ATRIBUTO = 4;  // type, length
inline constexpr std::size_t TAMANHO_DO_HMAC = 20;       // HMAC-SHA1
inline constexpr std::size_t CABECALHO_DE_CANAL = 4;     // channel number, length (RFC 8656 §12.4)

// Big-endian fields; the caller has checked that the bytes are there.
inline std::uint16_t le_16(Vista b, std::size_t i) {
  return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
}
inline std::uint32_t le_32(Vista b, std::size_t i) {
  return std::uint32_t{b[i]} << 24 | std::uint32_t{b[i + 1]} << 16 | std::uint32_t{b[i + 2]} << 8 |
         b[i + 3];
}
void poe_16(Bytes& saida, std::uint16_t v);
void poe_32(Bytes& saida, std::uint32_t v);
Bytes bytes_de_32(std::uint32_t v);

// The relay's long-term credential (RFC 8489 §9.2): what requests must
// prove, and what challenges carry.
struct Credencial {
  std::string usuario;
  std::string realm;
  std::string nonce;
  plataforma::Md5 chave;  // MD5 of "usuario:realm:senha"
};
plataforma::Md5 chave_de(std::string_view usuario, std::string_view realm, std::string_view senha);

// One attribute of a received message: its value (always whole inside the
// message) and the offset of its header from the datagram's start.
struct Atributo {
  Vista valor;
  std::size_t posicao = 0;
};

struct Mensagem {
  std::uint16_t metodo = 0;
  std::uint16_t classe = 0;
  Transacao tid{};
  std::map<std::uint16_t, Atributo> atributos;  // the first of each type only

  const Atributo* atributo(std::uint16_t tipo) const;
};

// ChannelData (RFC 8656 §12.4): the data is cut short at the end of the
// datagram; padding is not part of it.
struct DadosDeCanal {
  std::uint16_t numero = 0;
  Vista dados;
};

struct Descartado {};

using Datagrama = std::variant<Descartado, DadosDeCanal, Mensagem>;

// Splits one received datagram. ChannelData is told apart by the top two
// bits of its first byte (01); a STUN message must have them 00. A message
// whose length is not a multiple of 4, or runs past the datagram, or holds
// an attribute that does not fit inside it, is discarded; bytes after the
// declared length are ignored.
Datagrama analisa(Vista datagrama);

// An attribute to send, in the order given.
struct Campo {
  std::uint16_t tipo;
  Bytes valor;
};
using Campos = std::vector<Campo>;

// XOR-MAPPED-ADDRESS and its kin, IPv4 only (RFC 8489 §14.2).
Bytes _xor_endereco(const std::string& ip, std::uint16_t porta);
std::optional<plataforma::Transporte> _le_endereco(Vista valor);

// FINGERPRINT of the bytes before it (RFC 8489 §14.7).
std::uint32_t impressao(Vista ate_a_impressao);

// A whole message: the attributes, then MESSAGE-INTEGRITY keyed with
// `chave` when one is given, then FINGERPRINT.
Bytes _monta(std::uint16_t tipo, const Transacao& tid, const Campos& campos,
             std::optional<Vista> chave);

// Success response to a request of `metodo`.
Bytes _responde(std::uint16_t metodo, const Transacao& tid, const Campos& campos,
                std::optional<Vista> chave);

// Error response whose first attribute is ERROR-CODE (RFC 8489 §14.8). A
// challenge adds REALM and NONCE and goes without MESSAGE-INTEGRITY, since
// the client cannot check it before it knows the realm; any other error is
// signed.
Bytes _erro(std::uint16_t metodo, const Transacao& tid, int codigo, std::string_view frase,
            const Credencial& credencial, bool desafio);

// True when MESSAGE-INTEGRITY of `mensagem` (parsed from `datagrama`) is
// the HMAC-SHA1 keyed with `chave` over what precedes it, with the length
// field cut to end there (RFC 8489 §14.5). Attributes after it, such as
// FINGERPRINT, take no part.
bool integridade_confere(Vista datagrama, const Mensagem& mensagem, Vista chave);

// True when the request proves the long-term credential: MESSAGE-INTEGRITY
// present, USERNAME and NONCE exactly the credential's, and the integrity
// matching. REALM is not looked at.
bool _autenticado(Vista datagrama, const Mensagem& mensagem, const Credencial& credencial);

// ChannelData towards a client, padded to a multiple of 4 (RFC 8656 §12.5
// allows the padding over UDP; clients that share code with TCP expect it).
Bytes dados_de_canal(std::uint16_t numero, Vista dados);

}  // namespace canais
