// The file operations held to one behaviour on every system, with the
// paths a stick holds: accents and blanks.
#include "plataforma/arquivos.h"

#include <gtest/gtest.h>

#include "apoio/pasta_temporaria.h"
#include "plataforma/caminho.h"
#include "plataforma/erro.h"
#include "plataforma/utf16.h"

namespace plataforma {
namespace {

TEST(Arquivos, PastasComAcentosETrocaAtomicaDoArquivo) {
  const teste::PastaTemporaria t;
  const fs::path pasta = t.caminho() / caminho("Pendrive do João") / caminho("ação e ñ");
  cria_pastas(pasta);
  cria_pastas(pasta);  // an existing folder is fine
  EXPECT_TRUE(fs::is_directory(pasta));
  EXPECT_EQ(texto_do_caminho(pasta.filename()), "ação e ñ");

  const fs::path final = pasta / "servidor.json", novo = pasta / "servidor.json.novo";
  escreve_arquivo(final, "velho");
  escreve_arquivo(novo, std::string("novo\r\n\0fim", 11));
  substitui(novo, final);
  EXPECT_EQ(le_arquivo(final), std::string("novo\r\n\0fim", 11));  // bytes as written
  EXPECT_FALSE(fs::exists(novo));
  escreve_arquivo(final, "");  // truncates
  EXPECT_EQ(le_arquivo(final), "");
}

TEST(Arquivos, AcrescentaNoFim) {
  teste::PastaTemporaria pasta;
  const fs::path arquivo = pasta.caminho() / "linhas.txt";
  acrescenta_arquivo(arquivo, "um\n");
  acrescenta_arquivo(arquivo, "");
  acrescenta_arquivo(arquivo, std::string(100000, 'x') + "\n");
  EXPECT_EQ(le_arquivo(arquivo), "um\n" + std::string(100000, 'x') + "\n");

  // A file replaced meanwhile gets the next line at its own end.
  escreve_arquivo(pasta.caminho() / "novo", "outro\n");
  substitui(pasta.caminho() / "novo", arquivo);
  acrescenta_arquivo(arquivo, "dois\n");
  EXPECT_EQ(le_arquivo(arquivo), "outro\ndois\n");

  EXPECT_THROW(acrescenta_arquivo(pasta.caminho() / "falta" / "x", "y"), std::system_error);
}

TEST(Arquivos, TemporariosTemNomesNovos) {
  const teste::PastaTemporaria t;
  const fs::path a = cria_temporario(t.caminho()), b = cria_temporario(t.caminho());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.parent_path(), t.caminho());
  EXPECT_TRUE(fs::is_regular_file(a) && fs::is_empty(a));
  EXPECT_TRUE(fs::is_regular_file(b) && fs::is_empty(b));
}

TEST(Arquivos, FalhasTemOCodigoEOTextoDoSistema) {
  const teste::PastaTemporaria t;
  const fs::path ausente = t.caminho() / caminho("não há");
  try {
    le_arquivo(ausente);
    FAIL() << "ler um arquivo ausente deveria falhar";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    const std::string texto = texto_do_erro(e.code());
    EXPECT_FALSE(texto.empty());
    EXPECT_NE(texto.back(), '\n');
    EXPECT_EQ(utf8_de(utf16_de(texto)), texto);  // valid UTF-8
    EXPECT_NE(std::string(e.what()).find("não há"), std::string::npos) << e.what();
  }
  // A file where a folder should be.
  escreve_arquivo(t.caminho() / "arquivo", "x");
  EXPECT_THROW(cria_pastas(t.caminho() / "arquivo" / "pasta"), std::system_error);
  EXPECT_THROW(substitui(ausente, t.caminho() / "destino"), std::system_error);
}

TEST(Arquivos, OcultarNuncaFalha) {
  const teste::PastaTemporaria t;
  oculta_pasta(t.caminho() / ".dados");  // missing: ignored
  cria_pastas(t.caminho() / ".dados");
  oculta_pasta(t.caminho() / ".dados");
  EXPECT_TRUE(fs::is_directory(t.caminho() / ".dados"));
}

}  // namespace
}  // namespace plataforma
