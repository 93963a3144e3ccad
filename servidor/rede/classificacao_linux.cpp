#include "servidor/rede/classificacao.h"

namespace rede {

// Linux answers per adapter from sysfs; it has no lists to read.
Placas le_placas() { return {}; }

std::optional<std::filesystem::path> raiz_do_sys() { return "/sys/class/net"; }

}  // namespace rede
