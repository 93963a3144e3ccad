#include "servidor/triagem.h"

#include "plataforma/perene.h"
#include "servidor/config/configuracao.h"
#include "servidor/config/identidade.h"

namespace servidor {

// The development name sits under ".localhost", which no resolver sends
// anywhere else (RFC 6761, section 6.3).
const std::vector<std::string>& NOMES() {
  static const std::vector<std::string>& nomes =
      plataforma::perene<const std::vector<std::string>>([] {
        std::string host = nome_do_host(COMPUTADOR());
        host.pop_back();  // the final "."
        return std::vector<std::string>{"kestrom.localhost", "localhost", "127.0.0.1",
                                        COMPUTADOR() + ".local", host};
      }());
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

Host confere_host(const Cabecalhos& cabecalhos, const std::vector<std::string>& permitidos) {
  const std::size_t n = cabecalhos.quantos("Host");
  if (n > 1) return Host::repetido;
  if (n == 0) return Host::desconhecido;
  const std::string_view host = *cabecalhos.primeiro("Host");
  for (const std::string& p : permitidos)
    if (host == p) return Host::aceito;
  return Host::desconhecido;
}

std::optional<std::string_view> origem_listada(const Cabecalhos& cabecalhos,
                                               std::span<const std::string_view> origens) {
  const std::optional<std::string_view> origem = cabecalhos.primeiro("Origin");
  if (!origem) return std::nullopt;
  for (std::string_view o : origens)
    if (*origem == o) return o;
  return std::nullopt;
}

bool mesma_origem(std::optional<std::string_view> origem, std::string_view host) {
  return !origem || *origem == "http://" + std::string(host);
}

}  // namespace servidor
