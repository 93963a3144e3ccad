// Unpacking on a real disk: what a start writes, what it leaves alone, and
// what a failure leaves for the next start to repair.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apoio/pasta_so_de_leitura.h"
#include "lancador/crc32.h"
#include "lancador/falha.h"
#include "lancador/pacote_de_teste.h"

namespace teste {
namespace {

using lancador::ArquivoDoPacote;
using lancador::detalhe;
using lancador::Falha;
namespace fs = std::filesystem;

const std::u16string GRAVACAO_DO_CAMINHOS =
    u"não consegui gravar no pendrive. Confira se ele aceita gravação.";

std::u16string falha_de_gravacao(const std::u16string& nome) {
  return u"não consegui gravar " + nome +
         u" no pendrive. Confira se ele aceita gravação e tem espaço, e feche outro "
         u"Kestrom-Server aberto.";
}

// What identifies a file's contents on disk: a rewrite changes its change time.
struct Marca {
  std::uintmax_t tamanho;
  std::int64_t mudanca;
  bool operator==(const Marca&) const = default;
};

Marca marca(const fs::path& arquivo) {
  struct stat s {};
  EXPECT_EQ(::stat(arquivo.c_str(), &s), 0) << arquivo;
  return {std::uintmax_t(s.st_size), s.st_ctim.tv_sec * 1000000000 + s.st_ctim.tv_nsec};
}

std::string grande(std::size_t bytes) {
  std::string s(bytes, 0);
  for (std::size_t i = 0; i < bytes; ++i) s[i] = char(i * 7 + i / 4096);
  return s;
}

const std::vector<ArquivoDoPacote> PACOTE = {
    {".windows/python313.dll", grande(3 * lancador::BLOCO + 17)},
    {".windows/programa/servidor_de_medicao", "servidor"},
    {".windows/programa/motor/speedtest.js", "motor"},
    {".windows/vazio", ""}};

TEST(Desempacotamento, PrimeiraPartidaGravaTudoEOArquivoDeCaminhos) {
  Pendrive p(programa_com(PACOTE));
  ASSERT_EQ(p.desempacota(), u"");
  for (const auto& a : PACOTE) EXPECT_EQ(bytes_de(p.pasta() / a.nome), a.dados) << a.nome;
  EXPECT_EQ(bytes_de(p.desempacote() / "python313._pth"),
            "python313.zip\r\nDLLs\r\nprograma\r\nprograma\\libs\r\n");
  EXPECT_EQ(fs::file_size(p.desempacote() / "python313._pth"), 46u);
}

TEST(Desempacotamento, SegundaPartidaNaoGravaNada) {
  Pendrive p(programa_com(PACOTE));
  ASSERT_EQ(p.desempacota(), u"");
  std::vector<fs::path> arquivos;
  for (const auto& e : fs::recursive_directory_iterator(p.desempacote()))
    arquivos.push_back(e.path());
  std::vector<Marca> antes;
  for (const auto& a : arquivos) antes.push_back(marca(a));
  ASSERT_EQ(p.desempacota(), u"");
  for (std::size_t i = 0; i < arquivos.size(); ++i)
    EXPECT_EQ(marca(arquivos[i]), antes[i]) << arquivos[i];
}

TEST(Desempacotamento, SoOQueDifereEGravadoDeNovo) {
  Pendrive p(programa_com(PACOTE));
  ASSERT_EQ(p.desempacota(), u"");
  const fs::path dll = p.desempacote() / "python313.dll";
  const fs::path servidor = p.desempacote() / "programa" / "servidor_de_medicao";
  const fs::path motor = p.desempacote() / "programa" / "motor" / "speedtest.js";
  std::string estragado = PACOTE[0].dados;
  estragado[2 * lancador::BLOCO + 5] ^= 1;  // same size, other CRC-32
  grava(dll, estragado);
  grava(servidor, "servidor e mais");  // other size
  const Marca intacto = marca(motor);
  ASSERT_EQ(p.desempacota(), u"");
  EXPECT_EQ(bytes_de(dll), PACOTE[0].dados);
  EXPECT_EQ(bytes_de(servidor), "servidor");
  EXPECT_EQ(marca(motor), intacto);
}

TEST(Desempacotamento, ArquivoDeCaminhosDiferenteESubstituidoOCertoFica) {
  Pendrive p(programa_com(PACOTE));
  ASSERT_EQ(p.desempacota(), u"");
  const fs::path caminhos = p.desempacote() / "python313._pth";
  const std::string certo = bytes_de(caminhos);
  const Marca m = marca(caminhos);
  ASSERT_EQ(p.desempacota(), u"");
  EXPECT_EQ(marca(caminhos), m);
  for (const std::string& outro :
       {certo + "import site\r\n", std::string("python313.zip\r\n"), std::string(46, 'x')}) {
    grava(caminhos, outro);
    ASSERT_EQ(p.desempacota(), u"");
    EXPECT_EQ(bytes_de(caminhos), certo);
  }
}

TEST(Desempacotamento, EntradaVaziaCriaArquivoVazioEDeixaOQueJaExiste) {
  Pendrive p(programa_com(PACOTE));
  ASSERT_EQ(p.desempacota(), u"");
  const fs::path vazio = p.desempacote() / "vazio";
  EXPECT_EQ(fs::file_size(vazio), 0u);
  const Marca m = marca(vazio);
  ASSERT_EQ(p.desempacota(), u"");
  EXPECT_EQ(marca(vazio), m);
}

TEST(Desempacotamento, EntradaQuePassaDoFimGuardaOsBlocosAnterioresEDizOSeuNome) {
  // The library's recorded size reaches one byte past the end of the file:
  // its first three blocks are whole, the fourth can't be read whole.
  const std::string original = programa_com({{".windows/a", "a"}, PACOTE[0]});
  std::string programa = original;
  const std::size_t central = mapa_de(programa).centrais[1];
  const std::size_t dados =
      le32(programa, central + 42) + lancador::CABECALHO_LOCAL + PACOTE[0].nome.size();
  const auto tamanho = std::uint32_t(programa.size() - dados + 1);
  ASSERT_GT(tamanho, 3 * lancador::BLOCO);
  poe32(programa, central + 20, tamanho);
  poe32(programa, central + 24, tamanho);
  Pendrive p(programa);
  EXPECT_EQ(p.desempacota(), falha_de_gravacao(u".windows\\python313.dll"));
  EXPECT_EQ(bytes_de(p.desempacote() / "a"), "a");
  EXPECT_EQ(bytes_de(p.desempacote() / "python313.dll"),
            PACOTE[0].dados.substr(0, 3 * lancador::BLOCO));
  // The next start from a sound program repairs it.
  grava(p.programa(), original);
  EXPECT_EQ(p.desempacota(), u"");
  EXPECT_EQ(bytes_de(p.desempacote() / "python313.dll"), PACOTE[0].dados);
}

TEST(Desempacotamento, CrcDoDiretorioQueNaoBateEFalhaDeGravacao) {
  std::string programa = programa_com(PACOTE);
  poe32(programa, mapa_de(programa).centrais[1] + 16, 0x12345678);
  Pendrive p(programa);
  EXPECT_EQ(p.desempacota(), falha_de_gravacao(u".windows\\programa\\servidor_de_medicao"));
}

TEST(Desempacotamento, CaminhoQueNaoCabeEFalhaDeGravacaoNuncaUmCaminhoCortado) {
  // A package folder whose path plus the entry's name passes 32,767 units
  // (deeper than this system's own limit, so it only names it).
  Pendrive p(programa_com({{".windows/a", "a"}}));
  const std::u16string fundo =
      p.pasta().u16string() + u"\\" + std::u16string(lancador::UNIDADES_DO_CAMINHO - 12, u'f');
  EXPECT_EQ(p.desempacota(fundo), falha_de_gravacao(u".windows\\a"));
  EXPECT_FALSE(fs::exists(p.desempacote()));
}

TEST(Desempacotamento, PendriveSoDeLeituraComTudoIntactoSoLe) {
  Pendrive p(programa_com(PACOTE));
  ASSERT_EQ(p.desempacota(), u"");
  std::u16string resultado = u"não rodou";
  com_pasta_so_de_leitura(p.pasta(), [&] { resultado = p.desempacota(); });
  EXPECT_EQ(resultado, u"");
}

TEST(Desempacotamento, PendriveSoDeLeituraVazioDizOQueNaoGravou) {
  Pendrive p(programa_com(PACOTE));
  std::u16string resultado;
  com_pasta_so_de_leitura(p.pasta(), [&] { resultado = p.desempacota(); });
  EXPECT_EQ(resultado, falha_de_gravacao(u".windows\\python313.dll"));

  // Everything unpacked but the runtime path file.
  ASSERT_EQ(p.desempacota(), u"");
  fs::remove(p.desempacote() / "python313._pth");
  com_pasta_so_de_leitura(p.pasta(), [&] { resultado = p.desempacota(); });
  EXPECT_EQ(resultado, GRAVACAO_DO_CAMINHOS);
}

TEST(Desempacotamento, WindowsQueEArquivo) {
  Pendrive p(programa_com(PACOTE));
  grava(p.desempacote(), "não sou pasta");
  EXPECT_EQ(p.desempacota(), falha_de_gravacao(u".windows\\python313.dll"));
  fs::remove(p.desempacote());
  EXPECT_EQ(p.desempacota(), u"");
}

TEST(Crc32, VetorDeReferenciaEEmBlocos) {
  const std::string t = "123456789";
  const auto* b = reinterpret_cast<const std::uint8_t*>(t.data());
  EXPECT_EQ(lancador::crc32_atualiza(0, b, t.size()), 0xCBF43926u);
  EXPECT_EQ(lancador::crc32_atualiza(lancador::crc32_atualiza(0, b, 4), b + 4, 5), 0xCBF43926u);
  EXPECT_EQ(lancador::crc32_atualiza(0, b, 0), 0u);
  EXPECT_EQ(lancador::crc32_atualiza(0x1234u, b, 0), 0x1234u);
}

}  // namespace
}  // namespace teste
