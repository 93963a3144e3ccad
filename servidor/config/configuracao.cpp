#include "servidor/config/configuracao.h"

#include <climits>
#include <cstdint>

#include "plataforma/perene.h"
#include "servidor/config/identidade.h"
#include "servidor/config/texto_utf8.h"

namespace servidor {
namespace {

Configuracao padrao_do_computador() { return Configuracao{.nome = nome_padrao(COMPUTADOR())}; }

constexpr const char* NOME_FORA_DOS_LIMITES = "nome precisa ter de 1 a 40 caracteres";

std::string mensagem_do_limite(const Limite& l) {
  return std::string(l.chave) + " precisa ser um inteiro de " + std::to_string(l.minimo) + " a " +
         std::to_string(l.maximo);
}

}  // namespace

const Configuracao& PADRAO() {
  static const Configuracao padrao = padrao_do_computador();
  return padrao;
}

ConfiguracaoEmVigor& CFG = plataforma::perene<ConfiguracaoEmVigor>(+[] { return PADRAO(); });

std::optional<int> inteiro_de(const nlohmann::ordered_json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    return static_cast<int>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < INT_MIN || i > INT_MAX) return std::nullopt;
    return static_cast<int>(i);
  }
  return std::nullopt;
}

nlohmann::ordered_json para_json(const Configuracao& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["nome"] = c.nome;
  for (const Limite& l : LIMITES) j[l.chave] = c.*l.campo;
  return j;
}

Validacao valida(const nlohmann::ordered_json& novo, const Configuracao& base) {
  Configuracao r = base;
  for (const Limite& l : LIMITES) {
    const auto it = novo.find(l.chave);
    if (it == novo.end()) continue;
    const std::optional<int> v = inteiro_de(*it);
    if (!v || *v < l.minimo || *v > l.maximo) return mensagem_do_limite(l);
    r.*l.campo = *v;
  }
  if (const auto it = novo.find("nome"); it != novo.end()) {
    if (!it->is_string()) return NOME_FORA_DOS_LIMITES;
    const std::string_view nome = apara(it->get_ref<const std::string&>());
    const std::size_t n = caracteres(nome);
    if (n < 1 || n > NOME_MAX) return NOME_FORA_DOS_LIMITES;
    if (nome.size() > ROTULO_MAX)
      return "nome longo demais para o anúncio na rede: use menos letras com acento";
    r.nome = nome;
  }
  if (r.portaHttp == r.portaFonte) return "HTTP e fonte TCP não podem usar a mesma porta";
  if (r.turnPorta == r.portaEco)
    return "o eco e o retransmissor (os dois UDP) não podem usar a mesma porta";
  return r;
}

}  // namespace servidor
