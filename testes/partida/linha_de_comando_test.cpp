#include "servidor/partida/linha_de_comando.h"

#include <gtest/gtest.h>

#include <vector>

namespace servidor {
namespace {

LinhaDeComando le(std::vector<std::string> argumentos) { return le_linha_de_comando(argumentos); }

struct Aceita {
  std::vector<std::string> argumentos;
  std::string dados, pacote;
  std::optional<int> aviso_fd;
  bool sem_navegador, sem_anuncio;
};

TEST(LinhaDeComando, FormasAceitas) {
  const Aceita casos[] = {
      {{}, "", "", std::nullopt, false, false},
      {{"--dados", "/d"}, "/d", "", std::nullopt, false, false},
      {{"--dados=/d"}, "/d", "", std::nullopt, false, false},
      {{"--dados=a=b"}, "a=b", "", std::nullopt, false, false},
      {{"--dados="}, "", "", std::nullopt, false, false},
      {{"--da", "/d", "--pac=/p"}, "/d", "/p", std::nullopt, false, false},
      // The launcher's options come first; the user's own, after them, win.
      {{"--pacote", "/p", "--dados", "/x", "--pacote", "/q", "--dados=/y"},
       "/y",
       "/q",
       std::nullopt,
       false,
       false},
      {{"--aviso-fd", "5"}, "", "", 5, false, false},
      {{"--aviso=7", "--aviso-fd", "0"}, "", "", 0, false, false},
      // A negative number is an integer that names no descriptor: no channel.
      {{"--aviso-fd", "-1"}, "", "", std::nullopt, false, false},
      {{"--aviso-fd", "5", "--aviso-fd=-3"}, "", "", std::nullopt, false, false},
      {{"--sem-n"}, "", "", std::nullopt, true, false},
      {{"--sem-an", "--sem-navegador"}, "", "", std::nullopt, true, true},
      {{"--sem-anuncio", "--sem-anuncio"}, "", "", std::nullopt, false, true},
      {{"--dados", "-"}, "-", "", std::nullopt, false, false},
      {{"--"}, "", "", std::nullopt, false, false},
  };
  for (const Aceita& c : casos) {
    const LinhaDeComando l = le(c.argumentos);
    ASSERT_TRUE(std::holds_alternative<Opcoes>(l)) << ::testing::PrintToString(c.argumentos);
    const Opcoes& o = std::get<Opcoes>(l);
    EXPECT_EQ(o.dados, c.dados);
    EXPECT_EQ(o.pacote, c.pacote);
    EXPECT_EQ(o.aviso_fd, c.aviso_fd);
    EXPECT_EQ(o.sem_navegador, c.sem_navegador);
    EXPECT_EQ(o.sem_anuncio, c.sem_anuncio);
    EXPECT_EQ(o.modo_app(), !c.pacote.empty());
  }
}

TEST(LinhaDeComando, AjudaMesmoComOutrosArgumentos) {
  for (const std::vector<std::string>& a : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"--he"}, {"--h"}, {"--dados", "/d", "-h"}, {"--nada", "--help"}})
    EXPECT_TRUE(std::holds_alternative<PedidoDeAjuda>(le(a))) << ::testing::PrintToString(a);
}

TEST(LinhaDeComando, Erros) {
  const std::pair<std::vector<std::string>, std::string> casos[] = {
      {{"--foo"}, "argumentos não reconhecidos: '--foo'"},
      {{"palavra"}, "argumentos não reconhecidos: 'palavra'"},
      {{"-x", "--dados", "/d", "solta"}, "argumentos não reconhecidos: '-x' 'solta'"},
      {{"--", "--dados"}, "argumentos não reconhecidos: '--dados'"},
      {{""}, "argumentos não reconhecidos: ''"},
      {{"--sem"}, "opção ambígua: --sem pode ser --sem-navegador, --sem-anuncio"},
      {{"--aviso-fd", "x"}, "a opção --aviso-fd precisa de um descritor inteiro: 'x'"},
      {{"--aviso-fd=5x"}, "a opção --aviso-fd precisa de um descritor inteiro: '5x'"},
      {{"--aviso-fd=-x"}, "a opção --aviso-fd precisa de um descritor inteiro: '-x'"},
      {{"--aviso-fd", "99999999999"},
       "a opção --aviso-fd precisa de um descritor inteiro: '99999999999'"},
      {{"--aviso-fd="}, "a opção --aviso-fd precisa de um descritor inteiro: ''"},
      {{"--dados"}, "a opção --dados precisa de um valor"},
      {{"--pacote", "--sem-anuncio"}, "a opção --pacote precisa de um valor"},
      {{"--sem-anuncio=sim"}, "a opção --sem-anuncio não leva valor"},
  };
  for (const auto& [argumentos, mensagem] : casos) {
    const LinhaDeComando l = le(argumentos);
    ASSERT_TRUE(std::holds_alternative<ErroDeUso>(l)) << ::testing::PrintToString(argumentos);
    EXPECT_EQ(std::get<ErroDeUso>(l).mensagem, mensagem);
  }
}

TEST(LinhaDeComando, TextosDaAjudaEDoUso) {
  const std::string a = ajuda("kestrom-server");
  EXPECT_EQ(a.find(uso("kestrom-server")), 0u);
  EXPECT_EQ(
      uso("kestrom-server"),
      "uso: kestrom-server [-h] [--dados PASTA] [--pacote PASTA] [--aviso-fd N] [--sem-navegador] "
      "[--sem-anuncio]\n");
  for (const char* trecho : {
           "\nServidor de medição do Kestrom\n",
           "  -h, --help       mostra esta ajuda e sai\n",
           "  --dados PASTA    pasta do servidor.json (padrão: <pacote>/.dados/<computador>/, ou "
           ".dados/<computador>/ ao lado deste arquivo)\n",
           "  --pacote PASTA   a pasta do pacote (a do pendrive), que os lançadores passam: o modo "
           "de app\n",
           "  --aviso-fd N     o canal do lançador do Mac: \"porta <n>\" e \"erro <texto>\"\n",
           "  --sem-navegador  não abrir o painel no navegador ao subir\n",
           "  --sem-anuncio    não se anunciar na rede\n",
       })
    EXPECT_NE(a.find(trecho), std::string::npos) << trecho;
  EXPECT_EQ(texto_do_erro_de_uso("k", ErroDeUso{"x"}), uso("k") + "k: erro: x\n");
}

}  // namespace
}  // namespace servidor
