#include "plataforma/arquivos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <system_error>

#include "apoio/pasta_temporaria.h"

namespace plataforma {
namespace {

TEST(Arquivos, AcrescentaNoFimCriandoSoDoDono) {
  teste::PastaTemporaria pasta;
  const fs::path arquivo = pasta.caminho() / "linhas.txt";
  acrescenta_arquivo(arquivo, "um\n");
  acrescenta_arquivo(arquivo, "");
  acrescenta_arquivo(arquivo, std::string(100000, 'x') + "\n");
  EXPECT_EQ(le_arquivo(arquivo), "um\n" + std::string(100000, 'x') + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A file replaced meanwhile gets the next line at its own end.
  escreve_arquivo(pasta.caminho() / "novo", "outro\n");
  substitui(pasta.caminho() / "novo", arquivo);
  acrescenta_arquivo(arquivo, "dois\n");
  EXPECT_EQ(le_arquivo(arquivo), "outro\ndois\n");

  EXPECT_THROW(acrescenta_arquivo(pasta.caminho() / "falta" / "x", "y"), std::system_error);
}

}  // namespace
}  // namespace plataforma
