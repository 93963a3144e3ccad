#include "plataforma/cripto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "apoio/hex.h"

namespace plataforma {
namespace {

std::span<const std::uint8_t> bytes(std::string_view t) {
  return {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()};
}

template <std::size_t N>
std::vector<std::uint8_t> vetor(const std::array<std::uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

TEST(Cripto, Md5DosVetoresDaRfc1321) {
  EXPECT_EQ(vetor(md5(bytes(""))), teste::hex("d41d8cd98f00b204e9800998ecf8427e"));
  EXPECT_EQ(vetor(md5(bytes("abc"))), teste::hex("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(Cripto, HmacSha1DosVetoresDaRfc2202) {
  EXPECT_EQ(vetor(hmac_sha1(bytes("Jefe"), bytes("what do ya want for nothing?"))),
            teste::hex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"));
  // A key longer than the block is hashed first (test case 6).
  const std::vector<std::uint8_t> chave(80, 0xaa);
  EXPECT_EQ(
      vetor(hmac_sha1(chave, bytes("Test Using Larger Than Block-Size Key - Hash Key First"))),
      teste::hex("aa4ae5e15272d00e95705637ce8a3b55ed402112"));
}

TEST(Cripto, BytesAleatoriosPreenchemTudoEVariam) {
  std::array<std::uint8_t, 32> a{}, b{};
  bytes_aleatorios(a);
  bytes_aleatorios(b);
  EXPECT_NE(a, b);
  EXPECT_FALSE(std::all_of(a.begin() + 16, a.end(), [](std::uint8_t v) { return v == 0; }));
}

}  // namespace
}  // namespace plataforma
