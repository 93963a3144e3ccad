// The argument vector handed to the runtime, and the warning's text.
#include "lancador/vetor.h"

#include <gtest/gtest.h>

#include <vector>

#include "lancador/falha.h"

namespace lancador {
namespace {

struct Caso {
  std::vector<std::u16string> proprios;
  int contagem;
  std::vector<std::u16string> esperado;  // up to the null pointer
};

TEST(Vetor, DispostoComoORuntimeOEspera) {
  std::u16string proprio = u"E:\\Kestrom-Server.exe";
  std::u16string servidor = u"E:\\.windows\\programa\\servidor_de_medicao";
  std::u16string pacote = u"E:";
  const std::vector<std::u16string> comeco = {proprio, u"-B", servidor, u"--pacote", pacote};
  for (const Caso& c : {Caso{{}, 5, {}}, Caso{{u"Kestrom-Server.exe"}, 5, {}},
                        Caso{{u"x", u"--sem-navegador", u"--dados", u"F:\\dados com espaço"},
                             8,
                             {u"--sem-navegador", u"--dados", u"F:\\dados com espaço"}}}) {
    std::vector<std::u16string> textos = c.proprios;
    std::vector<Unidade*> argumentos;
    for (auto& t : textos) argumentos.push_back(t.data());
    const int n = int(argumentos.size());
    std::vector<Unidade*> vetor(std::size_t(ponteiros_do_vetor(n)), nullptr);
    EXPECT_EQ(monta_vetor(vetor.data(), proprio.data(), servidor.data(), pacote.data(), n,
                          argumentos.data()),
              c.contagem);
    std::vector<std::u16string> visto;
    for (int i = 0; vetor[std::size_t(i)]; ++i) visto.emplace_back(vetor[std::size_t(i)]);
    std::vector<std::u16string> esperado = comeco;
    esperado.insert(esperado.end(), c.esperado.begin(), c.esperado.end());
    EXPECT_EQ(visto, esperado);
    EXPECT_EQ(visto.size(), std::size_t(c.contagem));
  }
}

TEST(Aviso, PrefixoEDetalheCortadosEm1023Unidades) {
  Unidade aviso[UNIDADES_DO_AVISO];
  texto_do_aviso(u"sem memória.", aviso);
  EXPECT_EQ(std::u16string(aviso), u"Kestrom-Server não abriu: sem memória.");
  const std::u16string longo = detalhe(Falha::gravacao, std::u16string(1100, u'n').c_str());
  texto_do_aviso(longo.c_str(), aviso);
  const std::u16string cortado = aviso;
  EXPECT_EQ(cortado.size(), 1023u);
  EXPECT_EQ(cortado, (u"Kestrom-Server não abriu: " + longo).substr(0, 1023));
}

TEST(Aviso, TextosDaPartida) {
  EXPECT_EQ(detalhe(Falha::caminho_longo), u"o caminho do programa é longo demais.");
  EXPECT_EQ(detalhe(Falha::sem_pasta), u"não achei a pasta do programa.");
  EXPECT_EQ(detalhe(Falha::python_nao_carregou), u"o Python do pendrive não carregou.");
  EXPECT_EQ(detalhe(Falha::python_incompleto), u"o Python do pendrive está incompleto.");
}

}  // namespace
}  // namespace lancador
