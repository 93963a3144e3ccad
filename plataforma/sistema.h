// Facts of the running system and process.
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <string>

namespace plataforma {

std::string nome_do_computador();  // as the system reports it, whole
std::filesystem::path pasta_pessoal();  // the user's home folder; empty if unknown
std::filesystem::path executavel();  // this program's file
int id_do_processo();

}  // namespace plataforma
