// The state document of GET /api/estado: the contract between the server
// and its panel, twenty members in a fixed order. Built from values that the
// caller has read, so that the document's shape is checked without a server;
// the members that follow the network are kept between requests.
//
// Thread-safe: `texto_do_estado` is pure, RedeEmCache has a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// The members that follow the network. Their sources change at most every
// 5 s (the adapter map's age), but finding the outgoing address costs a
// socket at each reading.
struct RedeDoEstado {
  std::optional<std::string> endereco_anunciado;
  std::vector<EnderecoDoEstado> enderecos;
  std::string nome_da_bandeja;
  std::string estado_da_bandeja;
  std::string ip;  // the outgoing address
};

struct Estado {
  std::string versao;
  bool anunciado = false;
  std::optional<std::string> nome_anunciado;
  std::optional<int> cabo;  // of the local address the request arrived on
  std::shared_ptr<const RedeDoEstado> rede;
  std::vector<std::string> eco;
  std::vector<std::string> retransmissor;
  std::size_t alocacoes = 0;
  bool gravavel = true;
  Configuracao config;
  std::int64_t pid = 0;
  std::string trafego;  // the statistics' six members as JSON text, without braces
};

// The document as the API sends it (the house's JSON text). REQUIRES: e.rede.
std::string texto_do_estado(const Estado& e);

// What the network members were read for: they are read again when any of
// it changes, and when they are 5 s old.
struct ChaveDaRede {
  std::shared_ptr<const void> mapa;  // the adapter map read, by identity
  bool anunciado = false;
  std::optional<std::string> nome_anunciado;
  std::string nome;  // in force
  bool operator==(const ChaveDaRede&) const = default;
};

class RedeEmCache {
 public:
  explicit RedeEmCache(std::function<double()> relogio);  // monotonic seconds

  // The members kept for `chave`, or those that `le` reads now. Two threads
  // that find them stale may both read; the last to finish keeps its reading.
  std::shared_ptr<const RedeDoEstado> atual(const ChaveDaRede& chave,
                                            const std::function<RedeDoEstado()>& le);

 private:
  struct Leitura {
    ChaveDaRede chave;
    double quando;
    std::shared_ptr<const RedeDoEstado> rede;
  };
  const std::function<double()> _relogio;
  std::mutex _trava;  // guards _leitura, replaced whole
  std::shared_ptr<const Leitura> _leitura;
};

}  // namespace servidor
