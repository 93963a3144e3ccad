// The state document of GET /api/estado: the contract between the server
// and its panel, twenty members in a fixed order. Built from values that the
// caller has read, so that the document's shape is checked without a server.
//
// Pure; thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "servidor/config/configuracao.h"

namespace servidor {

struct EnderecoDoEstado {
  std::string ip;
  std::optional<int> cabo;  // 1 wired, 0 Wi-Fi, nothing unknown
  std::optional<bool> virtual_;
};

struct Estado {
  std::string versao;
  bool anunciado = false;
  std::optional<std::string> nome_anunciado;
  std::optional<std::string> endereco_anunciado;
  std::optional<int> cabo;  // of the local address the request arrived on
  std::vector<EnderecoDoEstado> enderecos;
  std::vector<std::string> eco;
  std::vector<std::string> retransmissor;
  std::size_t alocacoes = 0;
  std::string nome_da_bandeja;
  std::string estado_da_bandeja;
  bool gravavel = true;
  Configuracao config;
  std::string ip;  // the outgoing address
  std::int64_t pid = 0;
  nlohmann::ordered_json trafego;  // the statistics' six members, in their order
};

nlohmann::ordered_json documento_do_estado(const Estado& e);

}  // namespace servidor
