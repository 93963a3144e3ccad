// What Windows adds to the file operations: the hidden attribute alone, and
// names that reach the disk in UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include "apoio/pasta_temporaria.h"
#include "plataforma/arquivos.h"
#include "plataforma/caminho.h"

namespace plataforma {
namespace {

TEST(ArquivosNoWindows, OcultarDeixaSoOAtributoOculto) {
  const teste::PastaTemporaria t;
  const fs::path pasta = t.caminho() / ".dados";
  cria_pastas(pasta);
  ASSERT_TRUE(
      ::SetFileAttributesW(pasta.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  oculta_pasta(pasta);
  EXPECT_EQ(::GetFileAttributesW(pasta.c_str()), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
}

TEST(ArquivosNoWindows, NomesChegamAoDiscoEmUtf16) {
  const teste::PastaTemporaria t;
  escreve_arquivo(t.caminho() / caminho("configuração ñ.json"), "x");
  const std::wstring procura = (t.caminho() / L"*.json").native();
  WIN32_FIND_DATAW achado;
  const HANDLE h = ::FindFirstFileW(procura.c_str(), &achado);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ::FindClose(h);
  EXPECT_EQ(std::wstring(achado.cFileName), L"configura\u00e7\u00e3o \u00f1.json");
}

TEST(ArquivosNoWindows, FimDeLinhaCrLf) { EXPECT_EQ(FIM_DE_LINHA, "\r\n"); }

}  // namespace
}  // namespace plataforma
