// How the system tells a physical adapter from a virtual one and a Wi-Fi
// adapter from a wired one. Linux answers per adapter from its sysfs tree;
// Windows and macOS list their physical and Wi-Fi adapters through their own
// tools, whose output the parsers here read (portable, so that recorded
// outputs test them anywhere). The readings themselves live in the
// classificacao_<system>.cpp files.
//
// Thread-safe: pure functions, or readings of the system.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace rede {

// The names of the adapters that the system calls physical, and of those
// that are Wi-Fi.
struct Placas {
  std::set<std::string> fisicas;
  std::set<std::string> wifi;
  bool operator==(const Placas&) const = default;
};

// Output of "networksetup -listallhardwareports": every hardware port's
// device is physical; those whose port name begins with "Wi-Fi" are Wi-Fi too.
Placas placas_do_networksetup(std::string_view saida);
// Output of "Get-NetAdapter -Physical | Select-Object -ExpandProperty
// InterfaceGuid": the braced GUIDs, in upper case.
std::set<std::string> fisicas_do_powershell(std::string_view saida);
// Output of "netsh wlan show interfaces": each "GUID : ..." line as a braced
// GUID in upper case.
std::set<std::string> wifi_do_netsh(std::string_view saida);

// Whether `nome` is in `nomes`, without regard to case (adapter GUIDs).
bool contem_sem_caixa(const std::set<std::string>& nomes, std::string_view nome);

// Linux: under a sysfs net class tree such as /sys/class/net, an adapter is
// physical when "<raiz>/<nome>/device" is a directory (links followed) and
// Wi-Fi when "<raiz>/<nome>/wireless" is.
bool fisica_no_sys(const std::filesystem::path& raiz, std::string_view nome);
bool wifi_no_sys(const std::filesystem::path& raiz, std::string_view nome);

// This system's reading of both sets; empty where it classifies by sysfs.
// A tool that cannot be started or exceeds its time limit stops the reading
// there, silently: what was read so far stands.
Placas le_placas();
// Where this system's sysfs net class tree is, if it classifies that way.
std::optional<std::filesystem::path> raiz_do_sys();

}  // namespace rede
