#include "servidor/api/estado.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json ou_nulo(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

nlohmann::ordered_json documento_do_estado(const Estado& e) {
  Json enderecos = Json::array();
  for (const EnderecoDoEstado& x : e.enderecos)
    enderecos.push_back(
        Json{{"ip", x.ip}, {"cabo", ou_nulo(x.cabo)}, {"virtual", ou_nulo(x.virtual_)}});
  Json d = Json::object();
  d["servico"] = "kestrom";
  d["versao"] = e.versao;
  d["anunciado"] = e.anunciado;
  d["nomeAnunciado"] = ou_nulo(e.nome_anunciado);
  d["enderecoAnunciado"] = ou_nulo(e.endereco_anunciado);
  d["cabo"] = ou_nulo(e.cabo);
  d["enderecos"] = std::move(enderecos);
  d["eco"] = e.eco;
  d["retransmissor"] = Json{{"enderecos", e.retransmissor}, {"alocacoes", e.alocacoes}};
  d["bandeja"] = Json{{"nome", e.nome_da_bandeja}, {"estado", e.estado_da_bandeja}};
  d["gravavel"] = e.gravavel;
  d["config"] = para_json(e.config);
  d["ip"] = e.ip;
  d["pid"] = e.pid;
  for (const auto& [chave, valor] : e.trafego.items()) d[chave] = valor;
  return d;
}

}  // namespace servidor
