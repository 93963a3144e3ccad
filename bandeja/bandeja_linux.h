// The Linux icon and notification on a bus given by its address, for a
// caller that is not on the session bus (the tests' own bus). `inicia` and
// `notifica` of bandeja.h are these on the session bus.
//
// Thread-safety: as in bandeja.h.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bandeja/bandeja.h"

namespace bandeja {

// `endereco` empty: the session bus. `aqui`: the folder the icon's images
// are looked up in.
std::unique_ptr<Icone> inicia_no_barramento(const std::string& endereco,
                                            const std::filesystem::path& aqui,
                                            std::function<Textos()> texto,
                                            std::function<void()> abre,
                                            std::function<void()> desliga);

void notifica_no_barramento(const std::string& endereco, const std::string& texto);

}  // namespace bandeja
