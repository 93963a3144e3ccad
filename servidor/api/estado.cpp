#include "servidor/api/estado.h"

#include <algorithm>

#include "servidor/config/json_texto.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

constexpr double VALIDADE = 5;  // seconds, the adapter map's own

// A JSON string. Most are addresses and plain names, written as they are;
// anything else goes through the house's writer.
void poe(std::string& t, std::string_view s) {
  const bool simples = std::all_of(
      s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f && c != '"' && c != '\\'; });
  if (!simples) {
    t += json_texto(Json(s));
    return;
  }
  t += '"';
  t += s;
  t += '"';
}

void poe_ou_nulo(std::string& t, const std::optional<std::string>& s) {
  if (s)
    poe(t, *s);
  else
    t += "null";
}

template <class T>
void poe_ou_nulo(std::string& t, const std::optional<T>& v) {
  t += v ? std::to_string(*v) : "null";
}

void poe(std::string& t, const std::vector<std::string>& lista) {
  t += '[';
  for (std::size_t i = 0; i < lista.size(); ++i) {
    if (i > 0) t += ", ";
    poe(t, lista[i]);
  }
  t += ']';
}

}  // namespace

// Written member by member: the panel asks for it every second, and a JSON
// tree of it costs more than the rest of the request.
std::string texto_do_estado(const Estado& e) {
  const RedeDoEstado& r = *e.rede;
  std::string t;
  t.reserve(1024 + e.trafego.size());
  t += "{\"servico\": \"kestrom\", \"versao\": ";
  poe(t, e.versao);
  t += e.anunciado ? ", \"anunciado\": true" : ", \"anunciado\": false";
  t += ", \"nomeAnunciado\": ";
  poe_ou_nulo(t, e.nome_anunciado);
  t += ", \"enderecoAnunciado\": ";
  poe_ou_nulo(t, r.endereco_anunciado);
  t += ", \"cabo\": ";
  poe_ou_nulo(t, e.cabo);
  t += ", \"enderecos\": [";
  for (std::size_t i = 0; i < r.enderecos.size(); ++i) {
    const EnderecoDoEstado& x = r.enderecos[i];
    t += i > 0 ? ", {\"ip\": " : "{\"ip\": ";
    poe(t, x.ip);
    t += ", \"cabo\": ";
    poe_ou_nulo(t, x.cabo);
    t += x.virtual_ ? (*x.virtual_ ? ", \"virtual\": true}" : ", \"virtual\": false}")
                    : ", \"virtual\": null}";
  }
  t += "], \"eco\": ";
  poe(t, e.eco);
  t += ", \"retransmissor\": {\"enderecos\": ";
  poe(t, e.retransmissor);
  t += ", \"alocacoes\": " + std::to_string(e.alocacoes) + "}, \"bandeja\": {\"nome\": ";
  poe(t, r.nome_da_bandeja);
  t += ", \"estado\": ";
  poe(t, r.estado_da_bandeja);
  t += e.gravavel ? "}, \"gravavel\": true" : "}, \"gravavel\": false";
  t += ", \"config\": " + json_texto(para_json(e.config)) + ", \"ip\": ";
  poe(t, r.ip);
  t += ", \"pid\": " + std::to_string(e.pid);
  if (!e.trafego.empty()) t += ", " + e.trafego;
  t += '}';
  return t;
}

RedeEmCache::RedeEmCache(std::function<double()> relogio) : _relogio(std::move(relogio)) {}

std::shared_ptr<const RedeDoEstado> RedeEmCache::atual(const ChaveDaRede& chave,
                                                       const std::function<RedeDoEstado()>& le) {
  const double agora = _relogio();
  std::shared_ptr<const Leitura> l;
  {
    std::lock_guard<std::mutex> g(_trava);
    l = _leitura;
  }
  if (l && l->chave == chave && agora - l->quando < VALIDADE) return l->rede;
  auto nova = std::make_shared<const Leitura>(
      Leitura{chave, agora, std::make_shared<const RedeDoEstado>(le())});
  std::lock_guard<std::mutex> g(_trava);
  _leitura = nova;
  return nova->rede;
}

}  // namespace servidor
