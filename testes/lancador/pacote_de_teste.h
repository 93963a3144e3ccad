// A program file with a payload archive, built by the test, and the stick
// folder it is unpacked into: the native launcher logic runs on it as on a
// stick, with the fields of the archive open to damage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "apoio/pasta_temporaria.h"
#include "lancador/desempacotamento.h"
#include "lancador/escritor_de_pacote.h"

namespace teste {

// The image that stands before the archive.
inline const std::string IMAGEM(4096, 'M');

std::string bytes_de(const std::filesystem::path& arquivo);
void grava(const std::filesystem::path& arquivo, const std::string& bytes);

std::uint32_t le32(const std::string& s, std::size_t em);
void poe16(std::string& s, std::size_t em, std::uint32_t v);
void poe32(std::string& s, std::size_t em, std::uint32_t v);

// Where the records of a file built by lancador::anexa_pacote lie (no comment).
struct Mapa {
  std::size_t fim;                    // the end record
  std::size_t diretorio;              // the first central header
  std::vector<std::size_t> centrais;  // each central header
};
Mapa mapa_de(const std::string& programa);

std::string programa_com(const std::vector<lancador::ArquivoDoPacote>& arquivos);

// A stick: the program file Kestrom-Server.exe in a fresh folder.
class Pendrive {
 public:
  explicit Pendrive(const std::string& programa);
  explicit Pendrive(const std::filesystem::path& pasta, const std::string& programa);

  const std::filesystem::path& pasta() const { return _pasta; }
  std::filesystem::path programa() const { return _pasta / "Kestrom-Server.exe"; }
  std::filesystem::path desempacote() const { return _pasta / ".windows"; }

  // One start's unpacking; the detail text it ends with, empty when none.
  // `pacote` stands for the package folder's path when given.
  std::u16string desempacota(const std::u16string& pacote = {});

 private:
  std::optional<PastaTemporaria> _temporaria;
  std::filesystem::path _pasta;
};

}  // namespace teste
