// The reader of the payload archive over files built here: every check of
// the walk with the text it ends with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lancador/falha.h"
#include "lancador/pacote_de_teste.h"

namespace teste {
namespace {

using lancador::ArquivoDoPacote;
using lancador::detalhe;
using lancador::Falha;
namespace fs = std::filesystem;

const std::vector<ArquivoDoPacote> DOIS = {{".windows/a.txt", "primeiro"},
                                           {".windows/sub/b.txt", "segundo"}};

struct Estrago {
  const char* caso;
  void (*estraga)(std::string& programa);
  Falha falha;
};

class Leitor : public testing::TestWithParam<Estrago> {};

TEST_P(Leitor, TerminaComOTextoDoSeuCaso) {
  std::string programa = programa_com(DOIS);
  GetParam().estraga(programa);
  Pendrive p(programa);
  EXPECT_EQ(p.desempacota(), detalhe(GetParam().falha));
}

const Mapa& m(const std::string& programa) {
  static Mapa mapa;
  mapa = mapa_de(programa);
  return mapa;
}

INSTANTIATE_TEST_SUITE_P(
    CadaFalha, Leitor,
    testing::Values(
        Estrago{"ProgramaVazio", [](std::string& p) { p.clear(); }, Falha::sem_anexo},
        Estrago{"MenorQueORegistro", [](std::string& p) { p = std::string(21, 'P'); },
                Falha::sem_anexo},
        Estrago{"SemAssinaturaDoFim", [](std::string& p) { poe32(p, m(p).fim, 0x06054B51); },
                Falha::sem_anexo},
        // More than the largest comment after the record puts it out of reach.
        Estrago{"FimLongeDemais", [](std::string& p) { p += std::string(65536, 'C'); },
                Falha::sem_anexo},
        Estrago{"DiretorioAlemDoFimDoArquivo",
                [](std::string& p) { poe32(p, m(p).fim + 16, std::uint32_t(p.size())); },
                Falha::incompleto},
        // Refused before 4 GiB are asked for.
        Estrago{"DiretorioMaiorQueOArquivo",
                [](std::string& p) { poe32(p, m(p).fim + 12, 0xFFFFFFF0u); }, Falha::estragado},
        Estrago{"DiretorioUmByteMaiorQueOArquivo",
                [](std::string& p) { poe32(p, m(p).fim + 12, std::uint32_t(p.size()) + 1); },
                Falha::estragado},
        Estrago{"DiretorioMenorQueUmCabecalho", [](std::string& p) { poe32(p, m(p).fim + 12, 45); },
                Falha::estragado},
        Estrago{"CabecalhoCentralSemAssinatura",
                [](std::string& p) { poe32(p, m(p).centrais[0], 0); }, Falha::estragado},
        Estrago{"CabecalhoLocalSemAssinatura",
                [](std::string& p) { poe32(p, le32(p, m(p).centrais[0] + 42), 0); },
                Falha::estragado},
        Estrago{
            "CabecalhoLocalForaDoArquivo",
            [](std::string& p) { poe32(p, m(p).centrais[0] + 42, std::uint32_t(p.size()) - 10); },
            Falha::estragado},
        // The name runs past the directory's end: never read outside it.
        Estrago{"NomeAlemDoDiretorio",
                [](std::string& p) { poe16(p, m(p).centrais[1] + 28, 1000); }, Falha::estragado},
        Estrago{"NomeDe1024Bytes", [](std::string& p) { poe16(p, m(p).centrais[0] + 28, 1024); },
                Falha::nome_longo},
        Estrago{"Comprimido", [](std::string& p) { poe16(p, m(p).centrais[0] + 10, 8); },
                Falha::formato},
        Estrago{"TamanhosDiferentes", [](std::string& p) { poe32(p, m(p).centrais[0] + 20, 3); },
                Falha::formato},
        // Three declared, two there.
        Estrago{"DiretorioAcabaAntesDaContagem", [](std::string& p) { poe16(p, m(p).fim + 10, 3); },
                Falha::estragado}),
    [](const testing::TestParamInfo<Estrago>& i) { return std::string(i.param.caso); });

// Names that would land outside the package folder, on Windows or here: the
// archive is damaged, and the walk stops there with nothing written.
struct NomeDeFora {
  const char* caso;
  const char* nome;
};

class NomeQueSai : public testing::TestWithParam<NomeDeFora> {};

TEST_P(NomeQueSai, EstragadoENadaGravadoForaDoPacote) {
  PastaTemporaria raiz;
  const fs::path pasta = raiz.caminho() / "a" / "b" / "pendrive";
  fs::create_directories(pasta);
  Pendrive p(pasta, programa_com({{GetParam().nome, "fora"}, {".windows/depois", "d"}}));
  EXPECT_EQ(p.desempacota(), detalhe(Falha::estragado));
  for (const auto& e : fs::recursive_directory_iterator(raiz.caminho())) {
    if (e.is_directory()) continue;
    EXPECT_EQ(e.path(), p.programa()) << "gravado: " << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    CadaForma, NomeQueSai,
    testing::Values(NomeDeFora{"SobeDuas", "../../x"},
                    NomeDeFora{"SobeDepoisDeDescer", "a/../../b"}, NomeDeFora{"SoSobe", ".."},
                    NomeDeFora{"SobeNoFim", ".windows/.."}, NomeDeFora{"Absoluto", "/abs"},
                    NomeDeFora{"Unidade", "C:x"}, NomeDeFora{"UnidadeComBarra", "C:/x"},
                    NomeDeFora{"DoisPontos", "a:b"},
                    NomeDeFora{"FluxoDoArquivo", ".windows/a.txt:fluxo"},
                    NomeDeFora{"BarrasInvertidas", "..\\..\\x"},
                    NomeDeFora{"AbsolutoInvertido", "\\abs"},
                    NomeDeFora{"CompartilhamentoDeRede", "\\\\maquina\\pasta\\x"},
                    NomeDeFora{"BarrasMisturadas", "a\\../..\\b"},
                    // Windows drops the dots and blanks at a part's end.
                    NomeDeFora{"TresPontos", ".../x"}, NomeDeFora{"PontosEBranco", ".. /x"}),
    [](const testing::TestParamInfo<NomeDeFora>& i) { return std::string(i.param.caso); });

// Dots inside a name, and a single dot, stay where they are.
TEST(Leitor, PontosQueNaoSobemServem) {
  Pendrive p(programa_com({{".windows/./a..b/c.d..", "c"}, {".windows/..x", "x"}}));
  EXPECT_EQ(p.desempacota(), u"");
  EXPECT_EQ(bytes_de(p.desempacote() / "a..b" / "c.d.."), "c");
  EXPECT_EQ(bytes_de(p.desempacote() / "..x"), "x");
}

TEST(Leitor, TextosDasFalhas) {
  EXPECT_EQ(detalhe(Falha::nao_le_programa), u"não consegui ler o próprio programa.");
  EXPECT_EQ(detalhe(Falha::sem_anexo),
            u"o programa está incompleto (sem o conteúdo anexado). Copie de novo o "
            u"Kestrom-Server.exe.");
  EXPECT_EQ(detalhe(Falha::incompleto),
            u"o programa está incompleto. Copie de novo o Kestrom-Server.exe.");
  EXPECT_EQ(detalhe(Falha::estragado),
            u"o conteúdo anexado está estragado. Copie de novo o Kestrom-Server.exe.");
  EXPECT_EQ(detalhe(Falha::nome_longo), u"nome longo demais no conteúdo anexado.");
  EXPECT_EQ(detalhe(Falha::formato),
            u"o conteúdo anexado está num formato que este programa não lê.");
  EXPECT_EQ(detalhe(Falha::nome_invalido), u"nome inválido no conteúdo anexado.");
}

TEST(Leitor, ProgramaQueNaoAbre) {
  Pendrive p(programa_com(DOIS));
  fs::remove(p.programa());
  EXPECT_EQ(p.desempacota(), detalhe(Falha::nao_le_programa));
}

// Before the failing entry, the walk has done its work.
TEST(Leitor, DiretorioCurtoFalhaDepoisDasEntradasAnteriores) {
  std::string programa = programa_com(DOIS);
  poe16(programa, mapa_de(programa).fim + 10, 3);
  Pendrive p(programa);
  ASSERT_EQ(p.desempacota(), detalhe(Falha::estragado));
  EXPECT_EQ(bytes_de(p.desempacote() / "a.txt"), "primeiro");
  EXPECT_EQ(bytes_de(p.desempacote() / "sub" / "b.txt"), "segundo");
}

// A name of 1,023 bytes, in folders of a size every file system takes.
std::string nome_de(std::size_t bytes) {
  std::string nome = ".windows";
  while (nome.size() + 101 < bytes) nome += "/" + std::string(100, 'p');
  return nome + "/" + std::string(bytes - nome.size() - 1, 'n');
}

// 1,024 bytes fail (NomeDe1024Bytes above).
TEST(Leitor, NomeDe1023BytesServe) {
  ASSERT_EQ(nome_de(1023).size(), 1023u);
  Pendrive p(programa_com({{nome_de(1023), "cabe"}}));
  EXPECT_EQ(p.desempacota(), u"");
  EXPECT_EQ(bytes_de(p.pasta() / nome_de(1023)), "cabe");
}

TEST(Leitor, ORegistroDoFimMaisPertoDoFimVale) {
  // The first archive, then a second whole one after it: only the second's
  // entries are unpacked.
  std::string programa = programa_com({{".windows/velho", "velho"}});
  lancador::anexa_pacote(programa, {{".windows/novo", "novo"}});
  Pendrive p(programa);
  EXPECT_EQ(p.desempacota(), u"");
  EXPECT_TRUE(fs::exists(p.desempacote() / "novo"));
  EXPECT_FALSE(fs::exists(p.desempacote() / "velho"));
}

TEST(Leitor, ZeroEntradasNaoPercorremNada) {
  std::string programa = programa_com(DOIS);
  poe16(programa, mapa_de(programa).fim + 10, 0);
  Pendrive p(programa);
  EXPECT_EQ(p.desempacota(), u"");
  EXPECT_TRUE(fs::is_directory(p.desempacote()));
  EXPECT_FALSE(fs::exists(p.desempacote() / "a.txt"));
  EXPECT_TRUE(fs::exists(p.desempacote() / "python313._pth"));
}

TEST(Leitor, EntradasDepoisDaContagemNuncaSaoLidas) {
  std::string programa = programa_com(DOIS);
  const Mapa m = mapa_de(programa);
  poe16(programa, m.fim + 10, 1);
  poe32(programa, m.centrais[1], 0);  // the second header, damaged, after the count
  Pendrive p(programa);
  EXPECT_EQ(p.desempacota(), u"");
  EXPECT_TRUE(fs::exists(p.desempacote() / "a.txt"));
  EXPECT_FALSE(fs::exists(p.desempacote() / "sub"));
}

TEST(Leitor, PastasENomesVaziosContamSemProduzirNada) {
  Pendrive p(programa_com({{".windows/pasta/", ""}, {"", ""}, {".windows/depois", "d"}}));
  EXPECT_EQ(p.desempacota(), u"");
  EXPECT_FALSE(fs::exists(p.desempacote() / "pasta"));
  EXPECT_EQ(bytes_de(p.desempacote() / "depois"), "d");
}

TEST(Leitor, CabecalhoLocalEstragadoPassaQuandoOArquivoJaConfere) {
  std::string programa = programa_com(DOIS);
  Pendrive p(programa);
  ASSERT_EQ(p.desempacota(), u"");
  poe32(programa, le32(programa, mapa_de(programa).centrais[0] + 42), 0);
  grava(p.programa(), programa);
  EXPECT_EQ(p.desempacota(), u"");
  fs::remove(p.desempacote() / "a.txt");
  EXPECT_EQ(p.desempacota(), detalhe(Falha::estragado));
}

TEST(Leitor, NomeEmUtf8ViraONomeDoArquivo) {
  Pendrive p(programa_com({{".windows/programa/ação ü €𝄞.txt", "acentos"}}));
  EXPECT_EQ(p.desempacota(), u"");
  EXPECT_EQ(bytes_de(p.desempacote() / "programa" / "ação ü €𝄞.txt"), "acentos");
}

// Archives from writers nobody here wrote.
std::string roda(const std::string& comando) {
  EXPECT_EQ(std::system(comando.c_str()), 0) << comando;
  return comando;
}

TEST(Leitor, EntradaComprimidaPeloZipFalhaMesmoComOArquivoJaNoDisco) {
  PastaTemporaria t;
  fs::create_directories(t.caminho() / ".windows");
  grava(t.caminho() / ".windows" / "texto.txt", std::string(5000, 'z'));
  roda("cd '" + t.caminho().string() + "' && zip -q -9 -X pacote.zip .windows/texto.txt");
  std::string programa = IMAGEM + bytes_de(t.caminho() / "pacote.zip");
  Pendrive p(t.caminho(), programa);
  // Absolute offsets, as the zip program makes them for a self-extractor.
  roda("cd '" + t.caminho().string() + "' && zip -q -A Kestrom-Server.exe");
  EXPECT_EQ(p.desempacota(), detalhe(Falha::formato));
}

TEST(Leitor, ZipComumSimplesmenteAnexadoEstaEstragado) {
  PastaTemporaria t;
  roda(std::string(KESTROM_PYTHON) +
       " -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w');"
       "z.writestr('.windows/a.txt','conteudo'); z.close()\" '" +
       (t.caminho() / "pacote.zip").string() + "'");
  Pendrive p(IMAGEM + bytes_de(t.caminho() / "pacote.zip"));
  EXPECT_EQ(p.desempacota(), detalhe(Falha::estragado));
}

}  // namespace
}  // namespace teste
