#include "plataforma/cripto.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace plataforma {
namespace {

[[noreturn]] void falha_openssl(const char* chamada) {
  char texto[256] = {};
  ERR_error_string_n(ERR_get_error(), texto, sizeof texto);
  throw std::runtime_error(std::string(chamada) + ": " + texto);
}

}  // namespace

Md5 md5(std::span<const std::uint8_t> dados) {
  Md5 saida{};
  unsigned int n = 0;
  if (EVP_Digest(dados.data(), dados.size(), saida.data(), &n, EVP_md5(), nullptr) != 1 ||
      n != saida.size())
    falha_openssl("EVP_Digest");
  return saida;
}

Sha1 hmac_sha1(std::span<const std::uint8_t> chave, std::span<const std::uint8_t> dados) {
  if (chave.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("hmac_sha1: chave longa demais");
  Sha1 saida{};
  unsigned int n = 0;
  if (!HMAC(EVP_sha1(), chave.data(), static_cast<int>(chave.size()), dados.data(), dados.size(),
            saida.data(), &n) ||
      n != saida.size())
    falha_openssl("HMAC");
  return saida;
}

void bytes_aleatorios(std::span<std::uint8_t> destino) {
  if (destino.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("bytes_aleatorios: pedido grande demais");
  if (RAND_bytes(destino.data(), static_cast<int>(destino.size())) != 1)
    falha_openssl("RAND_bytes");
}

}  // namespace plataforma
