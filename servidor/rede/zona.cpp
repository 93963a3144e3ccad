#include "servidor/rede/zona.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "plataforma/ascii.h"
#include "servidor/rede/ipv4.h"

namespace rede {
namespace {

using dns::Registro;

dns::A endereco_a(const std::string& texto) {
  const auto ip = ipv4_de(texto);
  if (!ip) throw std::invalid_argument("endereço IPv4 inválido: " + texto);
  return {{static_cast<std::uint8_t>(*ip >> 24), static_cast<std::uint8_t>(*ip >> 16),
           static_cast<std::uint8_t>(*ip >> 8), static_cast<std::uint8_t>(*ip)}};
}

bool mesmo_registro(const Registro& a, const Registro& b) {
  return chave_do_registro(a) == chave_do_registro(b);
}

bool ja_tem(const std::vector<Registro>& lista, const Registro& r) {
  return std::any_of(lista.begin(), lista.end(),
                     [&](const Registro& x) { return mesmo_registro(x, r); });
}

// Section 7.1: the asker already holds this record with at least half its
// lifetime left.
bool resposta_conhecida(const Registro& r, const std::vector<Registro>& conhecidas) {
  return std::any_of(conhecidas.begin(), conhecidas.end(),
                     [&](const Registro& k) { return mesmo_registro(k, r) && k.ttl >= r.ttl / 2; });
}

// RFC 6763 section 12: what the asker will want next comes along, so that one
// answer resolves the service: PTR brings SRV and TXT, SRV brings the host's
// A, and the A brings the NSEC that says the host has no other address type.
void junta_adicionais(const Registro& r, const std::vector<Registro>& zona,
                      const std::vector<Registro>& respostas, std::vector<Registro>& adicionais) {
  auto traz = [&](const dns::Nome& nome, std::initializer_list<std::uint16_t> tipos) {
    for (const auto& z : zona) {
      if (!dns::mesmo_nome(z.nome, nome) ||
          std::find(tipos.begin(), tipos.end(), z.tipo) == tipos.end())
        continue;
      if (ja_tem(respostas, z) || ja_tem(adicionais, z)) continue;
      adicionais.push_back(z);
      junta_adicionais(z, zona, respostas, adicionais);
    }
  };
  if (const auto* p = std::get_if<dns::Ptr>(&r.dados))
    traz(p->alvo, {dns::TIPO_SRV, dns::TIPO_TXT});
  if (const auto* s = std::get_if<dns::Srv>(&r.dados)) traz(s->alvo, {dns::TIPO_A, dns::TIPO_NSEC});
  if (r.tipo == dns::TIPO_A) traz(r.nome, {dns::TIPO_NSEC});
}

dns::Mensagem resposta_com(std::vector<Registro> respostas, const std::vector<Registro>& zona) {
  dns::Mensagem m;
  m.flags = dns::FLAG_RESPOSTA | dns::FLAG_AUTORIDADE;
  for (const auto& r : respostas) junta_adicionais(r, zona, respostas, m.adicionais);
  m.respostas = std::move(respostas);
  return m;
}

void para_o_legado(dns::Mensagem& m, const dns::Mensagem& consulta) {
  m.id = consulta.id;
  m.perguntas = consulta.perguntas;
  for (auto* secao : {&m.respostas, &m.adicionais})
    for (auto& r : *secao) {
      r.ttl = std::min(r.ttl, TTL_LEGADO);
      r.cache_flush = false;
    }
}

}  // namespace

dns::Nome nome_da_instancia(const Servico& s) {
  dns::Nome n{s.instancia};
  const dns::Nome tipo = dns::nome_de(s.tipo);
  n.insert(n.end(), tipo.begin(), tipo.end());
  return n;
}

std::vector<Registro> registros_de(const Servico& s) {
  const dns::Nome tipo = dns::nome_de(s.tipo);
  const dns::Nome instancia = nome_da_instancia(s);
  const dns::Nome host = dns::nome_de(s.host);
  // RFC 6763 section 6.1: a service without attributes still has one empty string.
  dns::Txt txt{s.txt.empty() ? std::vector<std::string>{""} : s.txt};
  return {
      {tipo, dns::TIPO_PTR, dns::CLASSE_IN, false, TTL_DO_SERVICO, dns::Ptr{instancia}},
      {instancia, dns::TIPO_SRV, dns::CLASSE_IN, true, TTL_DO_HOST, dns::Srv{0, 0, s.porta, host}},
      {instancia, dns::TIPO_TXT, dns::CLASSE_IN, true, TTL_DO_SERVICO, std::move(txt)},
      {host, dns::TIPO_A, dns::CLASSE_IN, true, TTL_DO_HOST, endereco_a(s.endereco)},
      {host, dns::TIPO_NSEC, dns::CLASSE_IN, true, TTL_DO_HOST, dns::Nsec{host, {dns::TIPO_A}}},
  };
}

std::optional<std::string> erro_da_instancia(std::string_view instancia) {
  if (instancia.empty()) return "o nome do serviço está vazio";
  if (instancia.size() > dns::MAX_ROTULO)
    return "o nome \"" + std::string(instancia) + "\" tem " + std::to_string(instancia.size()) +
           " bytes e um nome na rede tem no máximo 63";
  for (std::size_t i = 0; i < instancia.size(); ++i) {
    const auto c = static_cast<unsigned char>(instancia[i]);
    const bool c1 = c == 0xC2 && i + 1 < instancia.size() &&
                    static_cast<unsigned char>(instancia[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(instancia[i + 1]) <= 0x9F;  // U+0080 to U+009F
    if (c < 0x20 || c == 0x7F || c1) return "o nome do serviço tem um caractere de controle";
  }
  return std::nullopt;
}

std::string instancia_da_tentativa(const std::string& configurada, int tentativa) {
  return tentativa <= 1 ? configurada : configurada + "-" + std::to_string(tentativa);
}

std::string host_da_tentativa(const std::string& configurado, int tentativa) {
  if (tentativa <= 1) return configurado;
  const auto ponto = configurado.find('.');
  std::string rotulo = configurado.substr(0, ponto);
  const std::string resto = ponto == std::string::npos ? "" : configurado.substr(ponto);
  const std::string sufixo = "-" + std::to_string(tentativa);
  if (rotulo.size() + sufixo.size() > dns::MAX_ROTULO) {
    rotulo.resize(dns::MAX_ROTULO - sufixo.size());
    // Back to the start of the character that the cut split.
    while (!rotulo.empty() && (static_cast<unsigned char>(rotulo.back()) & 0xC0) == 0x80)
      rotulo.pop_back();
    if (!rotulo.empty() && static_cast<unsigned char>(rotulo.back()) >= 0xC0) rotulo.pop_back();
  }
  return rotulo + sufixo + resto;
}

bool contradiz(const Registro& recebido, const std::vector<Registro>& nossos) {
  if (recebido.ttl == 0) return false;
  return std::any_of(nossos.begin(), nossos.end(), [&](const Registro& n) {
    return n.cache_flush && n.tipo == recebido.tipo && n.classe == recebido.classe &&
           dns::mesmo_nome(n.nome, recebido.nome) && !mesmo_registro(n, recebido);
  });
}

bool conflita(const Registro& recebido, const std::vector<Registro>& nossos) {
  if (recebido.ttl == 0) return false;
  bool nome_nosso = false;
  for (const auto& n : nossos) {
    if (!n.cache_flush || !dns::mesmo_nome(n.nome, recebido.nome)) continue;
    if (mesmo_registro(n, recebido)) return false;
    nome_nosso = true;
  }
  return nome_nosso;
}

Desempate desempata(std::vector<Registro> nossos, std::vector<Registro> deles) {
  using Chave = std::tuple<std::uint16_t, std::uint16_t, std::vector<std::byte>>;
  auto chaves = [](const std::vector<Registro>& rs) {
    std::vector<Chave> c;
    for (const auto& r : rs) c.emplace_back(r.classe, r.tipo, dns::dados_sem_compressao(r));
    std::sort(c.begin(), c.end());
    return c;
  };
  const auto a = chaves(nossos), b = chaves(deles);
  if (a == b) return Desempate::EMPATE;
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end()) ? Desempate::PERDEMOS
                                                                              : Desempate::GANHAMOS;
}

Respostas responde(const dns::Mensagem& consulta, bool legado, const std::vector<Registro>& zona,
                   const std::function<bool(const Registro&)>& multicast_recente) {
  std::vector<Registro> multicast, unicast;
  for (const auto& q : consulta.perguntas) {
    if (q.classe != dns::CLASSE_IN && q.classe != dns::CLASSE_QUALQUER) continue;
    std::vector<const Registro*> achados;
    bool nome_nosso = false;
    for (const auto& r : zona) {
      if (!dns::mesmo_nome(q.nome, r.nome)) continue;
      nome_nosso = true;
      if (q.tipo == dns::TIPO_QUALQUER || q.tipo == r.tipo) achados.push_back(&r);
    }
    // Section 6.1: a type the name does not have is answered by its NSEC.
    if (achados.empty() && nome_nosso)
      for (const auto& r : zona)
        if (r.tipo == dns::TIPO_NSEC && dns::mesmo_nome(q.nome, r.nome)) achados.push_back(&r);
    for (const Registro* r : achados) {
      if (resposta_conhecida(*r, consulta.respostas)) continue;
      auto& destino = (legado || (q.unicast && multicast_recente(*r))) ? unicast : multicast;
      if (!ja_tem(destino, *r)) destino.push_back(*r);
    }
  }
  Respostas saida{resposta_com(std::move(multicast), zona), resposta_com(std::move(unicast), zona)};
  if (legado) para_o_legado(saida.unicast, consulta);
  return saida;
}

std::string chave_do_registro(const Registro& r) {
  std::string c;
  for (const auto& rotulo : r.nome) {
    c += static_cast<char>(rotulo.size());
    c += plataforma::minusculas(rotulo);
  }
  c += '\0';
  c += static_cast<char>(r.tipo >> 8);
  c += static_cast<char>(r.tipo);
  c += static_cast<char>(r.classe >> 8);
  c += static_cast<char>(r.classe);
  for (auto b : dns::dados_sem_compressao(r)) c += static_cast<char>(b);
  return c;
}

}  // namespace rede
