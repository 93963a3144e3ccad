// The program's start-up as a user and a launcher see it: the command line,
// the exit statuses, the log on the stick in app mode, the launcher channel
// and the opening of the panel.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "apoio/abridor_de_teste.h"
#include "apoio/canal_de_teste.h"
#include "apoio/pasta_so_de_leitura.h"
#include "apoio/porta_tomada.h"
#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"

namespace teste {
namespace {

namespace fs = std::filesystem;

const std::string BANNER = "Kestrom servidor 1.3.0: painel e medida em http://";
const std::string PARA_DESLIGAR =
    "Para desligar: o ícone do Kestrom-Server perto do relógio, o botão do painel, ou Ctrl+C no "
    "terminal.";

std::string le(const fs::path& arquivo) {
  std::ifstream f(arquivo);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Partida, AjudaSaiComStatus0) {
  Processo p({KESTROM_EXECUTAVEL, "--help"});
  EXPECT_EQ(p.espera_fim(10), 0);
  EXPECT_NE(p.saida().find("Servidor de medição do Kestrom"), std::string::npos) << p.saida();
  EXPECT_NE(p.saida().find("  --sem-navegador  não abrir o painel no navegador ao subir\n"),
            std::string::npos);
}

TEST(Partida, LinhaDeComandoInvalidaSaiComStatus2) {
  for (const std::vector<std::string>& a : std::vector<std::vector<std::string>>{
           {"--foo"}, {"palavra"}, {"--aviso-fd", "x"}, {"--sem"}, {"--dados"}}) {
    std::vector<std::string> comando{KESTROM_EXECUTAVEL};
    comando.insert(comando.end(), a.begin(), a.end());
    Processo p(comando);
    EXPECT_EQ(p.espera_fim(10), 2) << a[0];
    EXPECT_EQ(p.saida().find("uso: kestrom-server [-h]"), 0u) << p.saida();
    EXPECT_NE(p.saida().find("kestrom-server: erro: "), std::string::npos) << p.saida();
  }
}

TEST(Partida, ConfiguracaoIlegivelSaiComStatus1AntesDoRegistro) {
  PastaTemporaria pacote, dados;
  fs::create_directory(dados.caminho() / "servidor.json");  // read() fails on a folder
  Processo p({KESTROM_EXECUTAVEL, "--pacote", pacote.caminho().string(), "--dados",
              dados.caminho().string(), "--sem-anuncio", "--sem-navegador"});
  EXPECT_EQ(p.espera_fim(10), 1);
  EXPECT_NE(p.saida().find("servidor.json"), std::string::npos) << p.saida();
  EXPECT_EQ(p.saida().find(BANNER), std::string::npos);
  EXPECT_FALSE(fs::exists(dados.caminho() / "servidor.log"));
}

// The log of the last start only, on the stick: the announcer's reason, the
// banner, then the missing icon; the terminal gets nothing.
TEST(Partida, ModoDeAppEscreveORegistroDoZero) {
  PRECISA_DE_NAMESPACES();
  PastaTemporaria pacote, dados;
  const fs::path registro = dados.caminho() / "servidor.log";
  std::ofstream(registro) << "de uma partida anterior\n";
  ServidorDeTeste s("",
                    {"--pacote", pacote.caminho().string(), "--dados", dados.caminho().string()});
  for (int i = 0; i < 250 && le(registro).find("relógio:") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(le(registro),
            "sem anúncio na rede (--sem-anuncio): o app só acha este servidor pela procura nos "
            "endereços\n" +
                BANNER +
                "127.0.0.1:8787 · eco UDP :9000 · fonte TCP :9001 · retransmissor da perda UDP "
                ":3478\n" +
                PARA_DESLIGAR + "\nsem o ícone perto do relógio: Failed to connect to socket " +
                (s.pasta() / "sem-barramento").string() + ": No such file or directory\n");
  EXPECT_EQ(s.processo().saida(), "");
}

TEST(Partida, CanalDoLancadorRecebeAPortaDoHttp) {
  PRECISA_DE_NAMESPACES();
  CanalDeTeste canal;
  ServidorDeTeste s("{\"portaHttp\": 8888}", {"--aviso-fd", canal.descritor()});
  canal.fecha_escrita();
  EXPECT_EQ(canal.ate("\n"), "porta 8888\n");
}

// The opener is asked for the panel's address; its failure is one log line
// and the server goes on.
TEST(Partida, NavegadorQueFalhaEhUmaLinhaDoRegistro) {
  PRECISA_DE_NAMESPACES();
  RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("servidor", {});
  PastaTemporaria dados;
  Abridor abridor;
  Processo p({"env", abridor.path(), KESTROM_EXECUTAVEL, "--dados", dados.caminho().string(),
              "--sem-anuncio"},
             ns);
  EXPECT_TRUE(
      p.espera_saida_com("não consegui abrir o painel no navegador (http://127.0.0.1:8787/): "
                         "xdg-open terminou com o status 4\n",
                         10))
      << p.saida();
  EXPECT_EQ(abridor.ate(1), "http://127.0.0.1:8787/\n");
  EXPECT_FALSE(p.espera_fim(0));
  ClienteHttp c(8787, "127.0.0.1", ns);
  c.envia("GET /__down HTTP/1.1\r\nHost: {host}\r\n\r\n");
  EXPECT_EQ(c.le_resposta().codigo, 200);
}

// A connection on 8787 that this side closed first, so that the port stays
// in TIME_WAIT for a while, as a program that held it a moment ago leaves it.
void deixa_8787_em_time_wait() {
  plataforma::Soquete escuta = plataforma::Soquete::tcp();
  escuta.liga("127.0.0.1", 8787);
  escuta.escuta(1);
  plataforma::Soquete cliente = plataforma::Soquete::tcp();
  cliente.conecta("127.0.0.1", 8787);
  escuta.aceita(5).reset();  // closed from the port's side
}

// Whichever port is taken, the message names the three ports and the file,
// and the warning on the screen names the taken one, also when another port
// was let go of a moment ago.
TEST(Partida, PortaTomadaSaiComStatus3EAvisoNaTela) {
  PRECISA_DE_NAMESPACES();
  const struct {
    bool udp;
    std::uint16_t porta;
    bool http_em_time_wait;
  } casos[] = {{false, 8787, false}, {true, 9000, false}, {false, 9001, false}, {true, 9000, true}};
  for (const auto& c : casos) {
    RedeDeTeste rede;
    const std::string ns = rede.hospedeiro("servidor", {});
    if (c.http_em_time_wait) {
      DentroDe dentro(ns);
      deixa_8787_em_time_wait();
    }
    const plataforma::Soquete ocupante =
        toma_porta(ns, c.udp ? Protocolo::udp : Protocolo::tcp, c.porta);
    PastaTemporaria pacote, dados;
    Processo p({"env", "DBUS_SESSION_BUS_ADDRESS=" + sem_barramento(dados.caminho()),
                KESTROM_EXECUTAVEL, "--pacote", pacote.caminho().string(), "--dados",
                dados.caminho().string(), "--sem-anuncio", "--sem-navegador"},
               ns);
    EXPECT_EQ(p.espera_fim(10), 3) << c.porta;
    const std::string registro = le(dados.caminho() / "servidor.log");
    EXPECT_NE(registro.find("não consegui abrir as portas 8787, 9000 (UDP) e 9001: "),
              std::string::npos)
        << registro;
    EXPECT_NE(registro.find(". Outro programa (ou outro servidor Kestrom) está usando uma delas; "
                            "feche-o, ou troque "
                            "a porta em " +
                            (dados.caminho() / "servidor.json").string() + ".\n"),
              std::string::npos)
        << registro;
    EXPECT_NE(
        registro.find(
            "Kestrom-Server não abriu: a porta " + std::to_string(c.porta) +
            " está em uso por outro programa. Feche esse programa e abra de novo.\no aviso não "
            "chegou à tela: Failed to connect to socket " +
            (dados.caminho() / "sem-barramento").string() + ": No such file or directory\n"),
        std::string::npos)
        << registro;
    EXPECT_EQ(registro.find(BANNER), std::string::npos);
  }
}

// Outside app mode the message stays on the terminal and nothing shows on
// the screen; a port that no port has is one that cannot be opened.
TEST(Partida, PortaInexistenteNoArquivoNaoViraOutraPorta) {
  PRECISA_DE_NAMESPACES();
  RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("servidor", {});
  PastaTemporaria dados;
  std::ofstream(dados.caminho() / "servidor.json")
      << "{\"portaFonte\": 74537}\n";  // 74537 - 65536 = 9001
  Processo p(
      {KESTROM_EXECUTAVEL, "--dados", dados.caminho().string(), "--sem-anuncio", "--sem-navegador"},
      ns);
  EXPECT_EQ(p.espera_fim(10), 3);
  EXPECT_NE(p.saida().find(
                "não consegui abrir as portas 8787, 9000 (UDP) e 74537: a porta 74537 não existe"),
            std::string::npos)
      << p.saida();
  EXPECT_EQ(p.saida().find("Kestrom-Server não abriu"), std::string::npos);
}

// The second start from the stick opens the first one's panel and leaves
// its folder and log as they were.
TEST(Partida, SegundaPartidaAbreOPainelDaPrimeira) {
  PRECISA_DE_NAMESPACES();
  PastaTemporaria pacote, dados;
  const std::vector<std::string> app = {"--pacote", pacote.caminho().string(), "--dados",
                                        dados.caminho().string()};
  ServidorDeTeste primeira("", app);
  const fs::path registro = dados.caminho() / "servidor.log";
  for (int i = 0; i < 250 && le(registro).find("relógio:") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string antes = le(registro);

  Abridor abridor;
  std::vector<std::string> comando = {"env", abridor.path(), KESTROM_EXECUTAVEL, "--sem-anuncio"};
  comando.insert(comando.end(), app.begin(), app.end());
  Processo segunda(comando, primeira.ns());
  EXPECT_EQ(segunda.espera_fim(10), 0);
  EXPECT_EQ(segunda.saida().find(
                "o servidor Kestrom já está no ar na porta 8787: abrindo o painel dele\n"),
            0u)
      << segunda.saida();
  EXPECT_EQ(abridor.ate(1), "http://127.0.0.1:8787/\n");
  EXPECT_EQ(le(registro), antes);

  Processo sem_navegador(primeira.comando(app), primeira.ns());
  EXPECT_EQ(sem_navegador.espera_fim(10), 0);
  EXPECT_EQ(le(abridor.pedidos()), "http://127.0.0.1:8787/\n");
  EXPECT_FALSE(primeira.processo().espera_fim(0));
}

// A stick that refuses writes: no log, the data folder's message, and a
// server that runs with its changes in memory.
TEST(Partida, PendriveSoDeLeituraRodaComAConfiguracaoNaMemoria) {
  PRECISA_DE_NAMESPACES();
  RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("servidor", {});
  PastaTemporaria pacote;
  const fs::path dados = pacote.caminho() / ".dados" / "pc";
  fs::create_directories(dados);
  com_pasta_so_de_leitura(pacote.caminho(), [&] {
    Processo p({"env", "DBUS_SESSION_BUS_ADDRESS=" + sem_barramento(pacote.caminho()),
                KESTROM_EXECUTAVEL, "--pacote", pacote.caminho().string(), "--dados",
                dados.string(), "--sem-anuncio", "--sem-navegador"},
               ns);
    ASSERT_TRUE(p.espera_saida_com(BANNER, 10)) << p.saida();
    EXPECT_EQ(p.saida().find("a pasta de dados " + dados.string() +
                             " não aceita gravação: a configuração vale até desligar\n"),
              0u)
        << p.saida();
    ClienteHttp c(8787, "127.0.0.1", ns);
    c.envia(
        "PUT /api/config HTTP/1.1\r\nHost: {host}\r\nContent-Length: 13\r\n\r\n{\"maxMb\": 10}");
    EXPECT_NE(c.le_resposta().corpo.find("\"gravado\": false}"), std::string::npos);
    c.envia("GET /api/estado HTTP/1.1\r\nHost: {host}\r\n\r\n");
    const std::string estado = c.le_resposta().corpo;
    EXPECT_NE(estado.find("\"gravavel\": false, "), std::string::npos);
    EXPECT_NE(estado.find("\"maxMb\": 10}"), std::string::npos);
  });
  EXPECT_FALSE(fs::exists(dados / "servidor.log"));
  EXPECT_FALSE(fs::exists(dados / "servidor.json"));
}

}  // namespace
}  // namespace teste
