// What the announcement tests share: a "server" and a "phone" host in
// namespaces of their own, the python-zeroconf peer run on the phone, and
// the network that the announcer reads, as the test sets it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "apoio/processo.h"
#include "apoio/rede_de_teste.h"
#include "servidor/rede/anunciante.h"

namespace teste {

inline constexpr const char* IP_SERVIDOR = "10.77.0.1";
inline constexpr const char* IP_CELULAR = "10.77.0.2";

// The network as the announcer sees it: eth0 with these addresses, and the
// announced one, which the test may move.
class RedeDoServidor {
 public:
  explicit RedeDoServidor(std::vector<std::string> enderecos = {IP_SERVIDOR})
      : _enderecos(std::move(enderecos)), _anunciado(_enderecos.front()) {}
  void anuncia_em(std::optional<std::string> e);
  // From now on the interfaces are the system's, read in the namespace of
  // the thread that reads them (the responder's), as the server reads its own.
  void le_o_sistema();
  rede::FontesDaRede fontes();

 private:
  std::mutex _trava;
  bool _do_sistema = false;
  std::vector<std::string> _enderecos;
  std::optional<std::string> _anunciado;
};

class Anuncio : public ::testing::Test {
 protected:
  void SetUp() override;

  // The peer (testes/rede/par_zeroconf.py) on the phone, in the background.
  std::unique_ptr<Processo> par(std::vector<std::string> argumentos);

  std::unique_ptr<RedeDeTeste> rede;
  std::string servidor, celular;
};

// The peer's JSON lines, and among them the events of one name.
std::vector<nlohmann::json> linhas_do_par(const Processo& p);
std::vector<nlohmann::json> eventos(const std::vector<nlohmann::json>& linhas,
                                    const std::string& evento, const std::string& nome);

}  // namespace teste
