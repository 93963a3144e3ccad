#include "plataforma/processo.h"
#include "servidor/rede/classificacao.h"

namespace rede {

// Ports that are not hardware (Parallels, Docker, a VPN) are not listed.
Placas le_placas() {
  constexpr double LIMITE = 5.0;
  const auto saida = plataforma::saida_de({"networksetup", "-listallhardwareports"}, LIMITE);
  return saida ? placas_do_networksetup(*saida) : Placas{};
}

std::optional<std::filesystem::path> raiz_do_sys() { return std::nullopt; }

}  // namespace rede
