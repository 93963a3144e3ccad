// The parsers of the outputs of "networksetup -listallhardwareports" (macOS),
// "Get-NetAdapter" through PowerShell and "netsh wlan show interfaces"
// (Windows), over any bytes: a tool of another version or language prints
// what it likes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "servidor/rede/classificacao.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  const std::string_view saida(reinterpret_cast<const char*>(dados), tamanho);
  const rede::Placas p = rede::placas_do_networksetup(saida);
  for (const std::string& w : p.wifi)
    if (!p.fisicas.contains(w)) std::abort();  // a Wi-Fi port is a hardware port
  for (const std::string& g : rede::fisicas_do_powershell(saida))
    if (!rede::contem_sem_caixa({g}, g)) std::abort();
  rede::wifi_do_netsh(saida);
  return 0;
}
