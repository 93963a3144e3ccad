// The few cryptographic primitives the program needs: the relay's long-term
// credential (MD5 key, HMAC-SHA1 integrity) and a strong random source for
// its password, nonce and transaction IDs. Each system supplies its own
// implementation, so no library type appears here.
//
// Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace plataforma {

using Md5 = std::array<std::uint8_t, 16>;
using Sha1 = std::array<std::uint8_t, 20>;

Md5 md5(std::span<const std::uint8_t> dados);
Sha1 hmac_sha1(std::span<const std::uint8_t> chave, std::span<const std::uint8_t> dados);

// Fills `destino` from the system's cryptographically strong source; throws
// std::runtime_error if the source fails, never returns weak bytes.
void bytes_aleatorios(std::span<std::uint8_t> destino);

}  // namespace plataforma
