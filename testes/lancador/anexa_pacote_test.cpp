// The payload tool's output, read by ZIP readers nobody here wrote and by
// the launcher's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "lancador/pacote_de_teste.h"

namespace teste {
namespace {

namespace fs = std::filesystem;

struct Saida {
  int status;
  std::string texto;
};

Saida roda(const std::string& comando) {
  std::string texto;
  FILE* p = ::popen((comando + " 2>&1").c_str(), "r");
  char b[4096];
  while (std::size_t n = std::fread(b, 1, sizeof b, p)) texto.append(b, n);
  return {::pclose(p), texto};
}

class AnexaPacote : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(_raiz / "programa" / "motor");
    grava(_raiz / "python313.dll", std::string(300000, 'D'));
    grava(_raiz / "programa" / "servidor_de_medicao", "servidor");
    grava(_raiz / "programa" / "motor" / "speedtest.js", "motor");
    grava(_raiz / "programa" / "painel ação.html", "painel");
    grava(_raiz / "python313.dll.debug", "símbolos que o servidor não usa");
    grava(_imagem, IMAGEM);
  }
  Saida anexa(const std::string& caminhos) {
    return roda(std::string(KESTROM_ANEXA_PACOTE) + " '" + _imagem.string() + "' '" +
                _saida.string() + "' '" + _raiz.string() + "' " + caminhos);
  }

  PastaTemporaria _t;
  fs::path _raiz = _t.caminho() / "windows";
  fs::path _imagem = _t.caminho() / "lancador.exe";
  fs::path _saida = _t.caminho() / "Kestrom-Server.exe";
};

TEST_F(AnexaPacote, SoOQueFoiPedidoComOffsetsAbsolutos) {
  ASSERT_EQ(anexa("python313.dll programa").status, 0);
  const std::string programa = bytes_de(_saida);
  EXPECT_EQ(programa.substr(0, IMAGEM.size()), IMAGEM);

  const Saida teste = roda("unzip -t '" + _saida.string() + "'");
  EXPECT_EQ(teste.status, 0) << teste.texto;
  EXPECT_EQ(teste.texto.find("warning"), std::string::npos) << teste.texto;
  const Saida lista = roda(
      "/usr/bin/python3 -c \"import zipfile,sys;"
      "[print(i.filename, i.compress_type) for i in "
      "zipfile.ZipFile(sys.argv[1]).infolist()]\" '" +
      _saida.string() + "'");
  ASSERT_EQ(lista.status, 0) << lista.texto;
  EXPECT_EQ(lista.texto,
            ".windows/python313.dll 0\n"
            ".windows/programa/motor/speedtest.js 0\n"
            ".windows/programa/painel ação.html 0\n"
            ".windows/programa/servidor_de_medicao 0\n");
  // The first local header right after the image: the offsets count from the file's start.
  EXPECT_EQ(le32(programa, mapa_de(programa).centrais[0] + 42), IMAGEM.size());

  Pendrive p(programa);
  ASSERT_EQ(p.desempacota(), u"");
  EXPECT_EQ(bytes_de(p.desempacote() / "programa" / "painel ação.html"), "painel");
  EXPECT_EQ(bytes_de(p.desempacote() / "python313.dll"), std::string(300000, 'D'));
  EXPECT_FALSE(fs::exists(p.desempacote() / "python313.dll.debug"));
}

TEST_F(AnexaPacote, FaltaUmArquivoENadaFicaParaTras) {
  const Saida s = anexa("python313.dll programa/nao_existe");
  EXPECT_EQ(s.status, 256) << s.texto;
  EXPECT_NE(s.texto.find("não achei"), std::string::npos) << s.texto;
  EXPECT_FALSE(fs::exists(_saida));
}

}  // namespace
}  // namespace teste
