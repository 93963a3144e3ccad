#include "servidor/triagem.h"

#include "servidor/config/configuracao.h"
#include "servidor/config/identidade.h"

namespace servidor {

// The development name sits under ".localhost", which no resolver sends
// anywhere else (RFC 6761, section 6.3).
const std::vector<std::string>& NOMES() {
  static const std::vector<std::string> nomes = [] {
    std::string host = nome_do_host(COMPUTADOR());
    host.pop_back();  // the final "."
    return std::vector<std::string>{"kestrom.localhost", "localhost", "127.0.0.1",
                                    COMPUTADOR() + ".local", host};
  }();
  return nomes;
}

std::vector<std::string> hosts_permitidos(const rede::MapaDePlacas& placas, std::uint16_t porta) {
  const std::string sufixo = ":" + std::to_string(porta);
  std::vector<std::string> hosts;
  hosts.reserve(placas.size() + NOMES().size());
  for (const auto& [ip, placa] : placas) hosts.push_back(ip + sufixo);
  for (const std::string& nome : NOMES()) hosts.push_back(nome + sufixo);
  return hosts;
}

std::vector<std::string> hosts_permitidos() {
  return hosts_permitidos(*rede::interfaces(), static_cast<std::uint16_t>(CFG.atual()->portaHttp));
}

bool mesma_origem(std::optional<std::string_view> origem, std::string_view host) {
  return !origem || *origem == "http://" + std::string(host);
}

}  // namespace servidor
