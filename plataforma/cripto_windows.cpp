#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "plataforma/cripto.h"

namespace plataforma {
namespace {

[[noreturn]] void falha_bcrypt(const char* chamada, NTSTATUS estado) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(estado));
  throw std::runtime_error(std::string(chamada) + ": " + hex);
}

ULONG tamanho(std::size_t n, const char* chamada) {
  if (n > std::numeric_limits<ULONG>::max()) throw std::length_error(chamada);
  return static_cast<ULONG>(n);
}

// The algorithm providers open once and stay open for the process: their
// handles serve every thread, each digest has its own hash object.
BCRYPT_ALG_HANDLE provedor(const wchar_t* algoritmo, ULONG opcoes) {
  BCRYPT_ALG_HANDLE h = nullptr;
  const NTSTATUS r = ::BCryptOpenAlgorithmProvider(&h, algoritmo, nullptr, opcoes);
  if (!BCRYPT_SUCCESS(r)) falha_bcrypt("BCryptOpenAlgorithmProvider", r);
  return h;
}

// A hash object that is destroyed on every path out.
class Resumo {
 public:
  Resumo(BCRYPT_ALG_HANDLE algoritmo, std::span<const std::uint8_t> chave) {
    const NTSTATUS r =
        ::BCryptCreateHash(algoritmo, &_h, nullptr, 0, const_cast<PUCHAR>(chave.data()),
                           tamanho(chave.size(), "hmac_sha1: chave longa demais"), 0);
    if (!BCRYPT_SUCCESS(r)) falha_bcrypt("BCryptCreateHash", r);
  }
  ~Resumo() { ::BCryptDestroyHash(_h); }
  Resumo(const Resumo&) = delete;
  Resumo& operator=(const Resumo&) = delete;

  template <std::size_t N>
  std::array<std::uint8_t, N> de(std::span<const std::uint8_t> dados) {
    NTSTATUS r = ::BCryptHashData(_h, const_cast<PUCHAR>(dados.data()),
                                  tamanho(dados.size(), "dados longos demais"), 0);
    if (!BCRYPT_SUCCESS(r)) falha_bcrypt("BCryptHashData", r);
    std::array<std::uint8_t, N> saida{};
    r = ::BCryptFinishHash(_h, saida.data(), static_cast<ULONG>(saida.size()), 0);
    if (!BCRYPT_SUCCESS(r)) falha_bcrypt("BCryptFinishHash", r);
    return saida;
  }

 private:
  BCRYPT_HASH_HANDLE _h = nullptr;
};

}  // namespace

Md5 md5(std::span<const std::uint8_t> dados) {
  static const BCRYPT_ALG_HANDLE algoritmo = provedor(BCRYPT_MD5_ALGORITHM, 0);
  return Resumo(algoritmo, {}).de<16>(dados);
}

Sha1 hmac_sha1(std::span<const std::uint8_t> chave, std::span<const std::uint8_t> dados) {
  static const BCRYPT_ALG_HANDLE algoritmo =
      provedor(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return Resumo(algoritmo, chave).de<20>(dados);
}

void bytes_aleatorios(std::span<std::uint8_t> destino) {
  const NTSTATUS r =
      ::BCryptGenRandom(nullptr, destino.data(), tamanho(destino.size(), "pedido grande demais"),
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(r)) falha_bcrypt("BCryptGenRandom", r);
}

}  // namespace plataforma
