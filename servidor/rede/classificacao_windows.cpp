#include "plataforma/processo.h"
#include "servidor/rede/classificacao.h"

namespace rede {

// The PowerShell query takes about a second; it runs only when an adapter
// comes or goes. Without the WLAN service, netsh lists nothing and every
// physical adapter reads as wired.
Placas le_placas() {
  constexpr double LIMITE_POWERSHELL = 15.0;
  constexpr double LIMITE_NETSH = 5.0;
  Placas placas;
  const auto fisicas = plataforma::saida_de(
      {"powershell", "-NoProfile", "-Command",
       "Get-NetAdapter -Physical | Select-Object -ExpandProperty InterfaceGuid"},
      LIMITE_POWERSHELL);
  if (!fisicas) return placas;
  placas.fisicas = fisicas_do_powershell(*fisicas);
  const auto wifi = plataforma::saida_de({"netsh", "wlan", "show", "interfaces"}, LIMITE_NETSH);
  if (wifi) placas.wifi = wifi_do_netsh(*wifi);
  return placas;
}

std::optional<std::filesystem::path> raiz_do_sys() { return std::nullopt; }

}  // namespace rede
