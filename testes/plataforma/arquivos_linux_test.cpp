// What the POSIX file operations add: permission bits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "apoio/pasta_temporaria.h"
#include "plataforma/arquivos.h"

namespace plataforma {
namespace {

TEST(ArquivosNoLinux, AcrescentarCriaSoDoDono) {
  teste::PastaTemporaria pasta;
  const fs::path arquivo = pasta.caminho() / "linhas.txt";
  acrescenta_arquivo(arquivo, "um\n");
  struct stat st {};
  ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace plataforma
