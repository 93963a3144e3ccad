#include "lancador/pacote_de_teste.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace teste {

std::string bytes_de(const std::filesystem::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  if (!f) throw std::runtime_error("não li " + arquivo.string());
  return {std::istreambuf_iterator<char>(f), {}};
}

void grava(const std::filesystem::path& arquivo, const std::string& bytes) {
  std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  if (!f.flush()) throw std::runtime_error("não gravei " + arquivo.string());
}

std::uint32_t le32(const std::string& s, std::size_t em) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(s.at(em + std::size_t(i)));
  return v;
}

void poe16(std::string& s, std::size_t em, std::uint32_t v) {
  s.at(em) = char(v & 0xFF);
  s.at(em + 1) = char(v >> 8 & 0xFF);
}

void poe32(std::string& s, std::size_t em, std::uint32_t v) {
  poe16(s, em, v & 0xFFFF);
  poe16(s, em + 2, v >> 16);
}

Mapa mapa_de(const std::string& programa) {
  Mapa m{programa.size() - lancador::FIM_DO_DIRETORIO, 0, {}};
  m.diretorio = le32(programa, m.fim + 16);
  for (std::size_t p = m.diretorio; p < m.fim;) {
    m.centrais.push_back(p);
    const auto n = [&](std::size_t em) { return std::size_t(le32(programa, p + em) & 0xFFFF); };
    p += lancador::CABECALHO_CENTRAL + n(28) + n(30) + n(32);
  }
  return m;
}

std::string programa_com(const std::vector<lancador::ArquivoDoPacote>& arquivos) {
  std::string p = IMAGEM;
  lancador::anexa_pacote(p, arquivos);
  return p;
}

Pendrive::Pendrive(const std::string& programa)
    : _temporaria(std::in_place), _pasta(_temporaria->caminho()) {
  grava(this->programa(), programa);
}

Pendrive::Pendrive(const std::filesystem::path& pasta, const std::string& programa)
    : _pasta(pasta) {
  grava(this->programa(), programa);
}

std::u16string Pendrive::desempacota(const std::u16string& outro) {
  const std::u16string programa = this->programa().u16string();
  const std::u16string pacote = outro.empty() ? _pasta.u16string() : outro;
  const std::u16string desempacote = pacote + u"\\.windows";
  auto alvo = std::make_unique<char16_t[]>(lancador::UNIDADES_DO_CAMINHO);
  auto trabalho = std::make_unique<std::uint8_t[]>(lancador::BLOCO);
  lancador::Desempacotamento d(
      {programa.c_str(), pacote.c_str(), desempacote.c_str(), alvo.get(), trabalho.get()});
  const lancador::Falha f = d.executa();
  return lancador::detalhe(f, d.nome_da_falha());
}

}  // namespace teste
