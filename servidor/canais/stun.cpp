#include "servidor/canais/stun.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace canais {
namespace {

constexpr std::uint32_t XOR_DA_IMPRESSAO = 0x5354554E;  // "STUN", RFC 8489 §14.7
constexpr std::uint16_t BITS_DE_CLASSE = 0x0110;
constexpr std::uint16_t BITS_DE_METODO = 0x3EEF;
constexpr std::uint8_t PRIMEIROS_DOIS_BITS = 0xC0;
constexpr std::uint8_t BITS_DE_CANAL = 0x40;  // channel numbers 0x4000-0x7FFF
constexpr std::uint8_t FAMILIA_IPV4 = 0x01;
constexpr std::size_t TAMANHO_DO_ENDERECO = 8;  // reserved, family, port, IPv4 address
constexpr std::size_t MAIOR_COMPRIMENTO = 0xFFFF;

// What an attribute of `n` bytes takes on the wire, padding included.
constexpr std::size_t com_enchimento(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

void enche(Bytes& saida) { saida.resize(com_enchimento(saida.size()), 0); }

void poe_atributo(Bytes& saida, std::uint16_t tipo, Vista valor) {
  poe_16(saida, tipo);
  poe_16(saida, static_cast<std::uint16_t>(valor.size()));
  saida.insert(saida.end(), valor.begin(), valor.end());
  enche(saida);
}

Vista vista_de(std::string_view texto) {
  return {reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()};
}

bool iguais(Vista a, std::string_view b) {
  const Vista vb = vista_de(b);
  return std::equal(a.begin(), a.end(), vb.begin(), vb.end());
}

// No early exit, so the time taken tells nothing of where a forged MAC
// first differs.
bool iguais_em_tempo_constante(Vista a, Vista b) {
  if (a.size() != b.size()) return false;
  std::uint8_t diferenca = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diferenca |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return diferenca == 0;
}

// The message length field counts the attributes after the header.
void poe_comprimento(Bytes& mensagem, std::size_t comprimento) {
  if (comprimento > MAIOR_COMPRIMENTO) throw std::length_error("mensagem STUN longa demais");
  mensagem[2] = static_cast<std::uint8_t>(comprimento >> 8);
  mensagem[3] = static_cast<std::uint8_t>(comprimento);
}

std::optional<std::uint32_t> ipv4_de(std::string_view texto) {
  std::uint32_t ip = 0;
  const char* p = texto.data();
  const char* const fim = p + texto.size();
  for (int parte = 0; parte < 4; ++parte) {
    if (parte > 0) {
      if (p == fim || *p != '.') return std::nullopt;
      ++p;
    }
    unsigned valor = 0;
    const auto [depois, erro] = std::from_chars(p, fim, valor);
    if (erro != std::errc{} || depois == p || valor > 255) return std::nullopt;
    ip = ip << 8 | valor;
    p = depois;
  }
  if (p != fim) return std::nullopt;
  return ip;
}

std::string texto_de(std::uint32_t ip) {
  return std::to_string(ip >> 24) + '.' + std::to_string(ip >> 16 & 0xFF) + '.' +
         std::to_string(ip >> 8 & 0xFF) + '.' + std::to_string(ip & 0xFF);
}

}  // namespace

void poe_16(Bytes& saida, std::uint16_t v) {
  saida.push_back(static_cast<std::uint8_t>(v >> 8));
  saida.push_back(static_cast<std::uint8_t>(v));
}

void poe_32(Bytes& saida, std::uint32_t v) {
  poe_16(saida, static_cast<std::uint16_t>(v >> 16));
  poe_16(saida, static_cast<std::uint16_t>(v));
}

Bytes bytes_de_32(std::uint32_t v) {
  Bytes b;
  poe_32(b, v);
  return b;
}

plataforma::Md5 chave_de(std::string_view usuario, std::string_view realm, std::string_view senha) {
  std::string texto;
  texto.append(usuario).append(":").append(realm).append(":").append(senha);
  return plataforma::md5(vista_de(texto));
}

const Atributo* Mensagem::atributo(std::uint16_t tipo) const {
  const auto it = atributos.find(tipo);
  return it == atributos.end() ? nullptr : &it->second;
}

Datagrama analisa(Vista d) {
  if (d.empty()) return Descartado{};
  if ((d[0] & PRIMEIROS_DOIS_BITS) == BITS_DE_CANAL) {
    if (d.size() < CABECALHO_DE_CANAL) return Descartado{};
    const std::size_t n = std::min<std::size_t>(le_16(d, 2), d.size() - CABECALHO_DE_CANAL);
    return DadosDeCanal{le_16(d, 0), d.subspan(CABECALHO_DE_CANAL, n)};
  }
  if (d.size() < CABECALHO || (d[0] & PRIMEIROS_DOIS_BITS) != 0 || le_32(d, 4) != MAGIC)
    return Descartado{};
  // The message is what its length field says (RFC 8489 §5): bytes after
  // it are not part of it, and since every attribute ends on a 4-byte
  // boundary, so does the length.
  const std::size_t comprimento = le_16(d, 2);
  const std::size_t fim = CABECALHO + comprimento;
  if (fim > d.size() || comprimento % 4 != 0) return Descartado{};

  Mensagem m;
  const std::uint16_t tipo = le_16(d, 0);
  m.metodo = tipo & BITS_DE_METODO;
  m.classe = tipo & BITS_DE_CLASSE;
  std::copy_n(d.begin() + 8, m.tid.size(), m.tid.begin());
  // RFC 8489 §14: each attribute is type, length, value, padding to 4.
  // An attribute that does not fit inside the message makes it malformed: a
  // value taken from the bytes after it is one that any reader keeping to
  // the length would never see.
  for (std::size_t i = CABECALHO; i < fim;) {
    const std::uint16_t t = le_16(d, i);
    const std::size_t n = le_16(d, i + 2);
    const std::size_t inicio = i + CABECALHO_DE_ATRIBUTO;
    if (n > fim - inicio) return Descartado{};
    m.atributos.try_emplace(t, Atributo{d.subspan(inicio, n), i});
    i = inicio + com_enchimento(n);
  }
  return m;
}

Bytes _xor_endereco(const std::string& ip, std::uint16_t porta) {
  const std::optional<std::uint32_t> numero = ipv4_de(ip);
  if (!numero) throw std::invalid_argument("endereço IPv4 inválido: " + ip);
  Bytes v{0x00, FAMILIA_IPV4};
  poe_16(v, static_cast<std::uint16_t>(porta ^ (MAGIC >> 16)));
  poe_32(v, *numero ^ MAGIC);
  return v;
}

std::optional<plataforma::Transporte> _le_endereco(Vista v) {
  if (v.size() < TAMANHO_DO_ENDERECO || v[1] != FAMILIA_IPV4) return std::nullopt;
  return plataforma::Transporte{texto_de(le_32(v, 4) ^ MAGIC),
                                static_cast<std::uint16_t>(le_16(v, 2) ^ (MAGIC >> 16))};
}

std::uint32_t impressao(Vista ate_a_impressao) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes at most uInt bytes at a time; a datagram is far below that.
  crc = crc32(crc, ate_a_impressao.data(), static_cast<uInt>(ate_a_impressao.size()));
  return static_cast<std::uint32_t>(crc) ^ XOR_DA_IMPRESSAO;
}

Bytes _monta(std::uint16_t tipo, const Transacao& tid, const Campos& campos,
             std::optional<Vista> chave) {
  Bytes m;
  poe_16(m, tipo);
  poe_16(m, 0);  // the length, set below
  poe_32(m, MAGIC);
  m.insert(m.end(), tid.begin(), tid.end());
  for (const Campo& c : campos) poe_atributo(m, c.tipo, c.valor);
  if (chave) {
    // RFC 8489 §14.5: the HMAC covers a header whose length already
    // counts MESSAGE-INTEGRITY, but not what follows it.
    poe_comprimento(m, m.size() - CABECALHO + CABECALHO_DE_ATRIBUTO + TAMANHO_DO_HMAC);
    const plataforma::Sha1 mac = plataforma::hmac_sha1(*chave, m);
    poe_atributo(m, A_INTEGRIDADE, mac);
  }
  // RFC 8489 §14.7: the CRC covers a header that counts FINGERPRINT.
  constexpr std::size_t TAMANHO_DA_IMPRESSAO = CABECALHO_DE_ATRIBUTO + 4;
  poe_comprimento(m, m.size() - CABECALHO + TAMANHO_DA_IMPRESSAO);
  poe_atributo(m, A_IMPRESSAO, bytes_de_32(impressao(m)));
  return m;
}

Bytes _responde(std::uint16_t metodo, const Transacao& tid, const Campos& campos,
                std::optional<Vista> chave) {
  return _monta(metodo | C_SUCESSO, tid, campos, chave);
}

Bytes _erro(std::uint16_t metodo, const Transacao& tid, int codigo, std::string_view frase,
            const Credencial& credencial, bool desafio) {
  Bytes valor{0, 0, static_cast<std::uint8_t>(codigo / 100),
              static_cast<std::uint8_t>(codigo % 100)};
  const Vista f = vista_de(frase);
  valor.insert(valor.end(), f.begin(), f.end());
  Campos campos{{A_ERRO, std::move(valor)}};
  if (desafio) {
    const Vista realm = vista_de(credencial.realm), nonce = vista_de(credencial.nonce);
    campos.push_back({A_REALM, Bytes(realm.begin(), realm.end())});
    campos.push_back({A_NONCE, Bytes(nonce.begin(), nonce.end())});
    return _monta(metodo | C_ERRO, tid, campos, std::nullopt);
  }
  return _monta(metodo | C_ERRO, tid, campos, credencial.chave);
}

bool integridade_confere(Vista d, const Mensagem& mensagem, Vista chave) {
  const Atributo* mi = mensagem.atributo(A_INTEGRIDADE);
  if (!mi || mi->valor.size() != TAMANHO_DO_HMAC) return false;
  Bytes coberto(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(mi->posicao));
  const std::size_t ate_o_fim_do_mac =
      mi->posicao - CABECALHO + CABECALHO_DE_ATRIBUTO + TAMANHO_DO_HMAC;
  // The field is 16 bits; a message that long cannot carry a valid MAC here anyway.
  coberto[2] = static_cast<std::uint8_t>(ate_o_fim_do_mac >> 8);
  coberto[3] = static_cast<std::uint8_t>(ate_o_fim_do_mac);
  return iguais_em_tempo_constante(plataforma::hmac_sha1(chave, coberto), mi->valor);
}

bool _autenticado(Vista d, const Mensagem& mensagem, const Credencial& credencial) {
  const Atributo* usuario = mensagem.atributo(A_USUARIO);
  const Atributo* nonce = mensagem.atributo(A_NONCE);
  return usuario && nonce && iguais(usuario->valor, credencial.usuario) &&
         iguais(nonce->valor, credencial.nonce) &&
         integridade_confere(d, mensagem, credencial.chave);
}

Bytes dados_de_canal(std::uint16_t numero, Vista dados) {
  if (dados.size() > MAIOR_COMPRIMENTO) throw std::length_error("ChannelData longo demais");
  Bytes m;
  m.reserve(CABECALHO_DE_CANAL + com_enchimento(dados.size()));
  poe_16(m, numero);
  poe_16(m, static_cast<std::uint16_t>(dados.size()));
  m.insert(m.end(), dados.begin(), dados.end());
  enche(m);
  return m;
}

}  // namespace canais
