// Facts of the running system and process.
//
// Thread-safe.
#pragma once

#include <filesystem>
#include <string>

namespace plataforma {

std::string nome_do_computador();       // as the system reports it, whole
std::filesystem::path pasta_pessoal();  // the user's home folder; empty if unknown
std::filesystem::path executavel();     // this program's file

// Ends the process with `status` once standard output and error are flushed,
// without destroying static objects: detached connection threads may still
// be using them, and the process is going away in any case.
[[noreturn]] void termina(int status);
int id_do_processo();

}  // namespace plataforma
