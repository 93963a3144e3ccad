// Kestrom-Server.exe under wine, on "sticks" made by the test: what the first
// start writes, that a second start only reads, what it repairs, what the
// runtime is handed, and the warning box of every failure.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "apoio/rede_de_teste.h"
#include "lancador/pacote_de_teste.h"
#include "lancador/wine_de_teste.h"

namespace teste {
namespace {

namespace fs = std::filesystem;
using lancador::ArquivoDoPacote;

// What Py_Main returns in these tests: the launcher's own failures are 1.
constexpr int STATUS_DO_SERVIDOR = 7;
constexpr double LIMITE = 60;

std::string grande(std::size_t bytes) {
  std::string s(bytes, 0);
  for (std::size_t i = 0; i < bytes; ++i) s[i] = char(i * 13 + i / 1000);
  return s;
}

std::vector<ArquivoDoPacote> pacote(
    const std::string& runtime = "lancador/substituto/python313.dll") {
  std::vector<ArquivoDoPacote> p;
  if (!runtime.empty())
    p.push_back({".windows/python313.dll", bytes_de(da_arvore_windows(runtime))});
  p.push_back({".windows/programa/servidor_de_medicao", "# o servidor\n"});
  p.push_back({".windows/programa/motor/speedtest.js", grande(1536 * 1024 + 3)});
  p.push_back({".windows/programa/painel ação.html", "<!doctype html>"});
  return p;
}

std::string executavel(const std::vector<ArquivoDoPacote>& arquivos = pacote()) {
  std::string programa = bytes_de(da_arvore_windows("lancador/lancador.exe"));
  lancador::anexa_pacote(programa, arquivos);
  return programa;
}

// The lines "chave=valor" the stand-in runtime wrote.
std::map<std::string, std::string> visto(const fs::path& arquivo) {
  std::map<std::string, std::string> v;
  std::istringstream linhas(bytes_de(arquivo));
  for (std::string l; std::getline(linhas, l);)
    if (const auto igual = l.find('='); igual != std::string::npos)
      v[l.substr(0, igual)] = l.substr(igual + 1);
  return v;
}

struct Marca {
  std::uintmax_t tamanho;
  std::int64_t modificacao, mudanca;
  bool operator==(const Marca&) const = default;
};

std::map<fs::path, Marca> marcas(const fs::path& pasta) {
  std::map<fs::path, Marca> m;
  for (const auto& e : fs::recursive_directory_iterator(pasta)) {
    struct stat s {};
    ::lstat(e.path().c_str(), &s);
    m[e.path()] = {std::uintmax_t(s.st_size), s.st_mtim.tv_sec * 1000000000 + s.st_mtim.tv_nsec,
                   s.st_ctim.tv_sec * 1000000000 + s.st_ctim.tv_nsec};
  }
  return m;
}

// The DOS attributes wine keeps for a file, or -1.
long atributos(const fs::path& caminho) {
  char valor[64] = {};
  const ssize_t n = ::getxattr(caminho.c_str(), "user.DOSATTRIB", valor, sizeof valor - 1);
  return n > 0 ? std::strtol(valor, nullptr, 16) : -1;
}

// A mount that the test's namespace (and the wineserver in it) sees until
// the object dies.
class Montagem {
 public:
  Montagem(const fs::path& pasta, const std::string& como) : _pasta(pasta) {
    roda("mount " + como + " '" + pasta.string() + "'");
  }
  ~Montagem() { ::umount2(_pasta.c_str(), MNT_DETACH); }

 private:
  fs::path _pasta;
};

class Lancador : public testing::Test {
 protected:
  void SetUp() override { PRECISA_DE_WINE(); }

  // One start of the stick's program; its exit status.
  int parte(Pendrive& p, std::vector<std::string> argumentos = {}) {
    argumentos.insert(argumentos.begin(), {"wine", p.programa().string()});
    return parte_com(argumentos);
  }
  int parte_com(const std::vector<std::string>& argumentos) {
    ProgramaNoWine programa(argumentos, ambiente());
    const auto status = programa.espera(LIMITE);
    EXPECT_TRUE(status) << "o lançador não terminou em " << LIMITE << " s";
    return status.value_or(-1);
  }
  std::map<std::string, std::string> ambiente() const {
    return {{"KESTROM_VETOR", no_windows(_vetor)},
            {"KESTROM_STATUS", std::to_string(STATUS_DO_SERVIDOR)}};
  }

  PastaTemporaria _saidas;
  fs::path _vetor = _saidas.caminho() / "vetor.txt";
};

TEST_F(Lancador, PrimeiraPartidaDesempacotaOcultaEEntrega) {
  Pendrive p(executavel());
  ASSERT_EQ(parte(p), STATUS_DO_SERVIDOR);
  for (const auto& a : pacote()) EXPECT_EQ(bytes_de(p.pasta() / a.nome), a.dados) << a.nome;
  EXPECT_EQ(bytes_de(p.desempacote() / "python313._pth"),
            "python313.zip\r\nDLLs\r\nprograma\r\nprograma\\libs\r\n");
  const long hidden = 0x2;
  EXPECT_EQ(atributos(p.desempacote()) & hidden, hidden);

  const auto v = visto(_vetor);
  const std::string pasta = no_windows(p.pasta());
  EXPECT_EQ(v.at("contagem"), "5");
  EXPECT_EQ(v.at("0"), pasta + "\\Kestrom-Server.exe");
  EXPECT_EQ(v.at("1"), "-B");
  EXPECT_EQ(v.at("2"), pasta + "\\.windows\\programa\\servidor_de_medicao");
  EXPECT_EQ(v.at("3"), "--pacote");
  EXPECT_EQ(v.at("4"), pasta);
  EXPECT_EQ(v.at("fim"), "nulo");
  EXPECT_EQ(v.at("PYTHONHOME"), "(ausente)");
  EXPECT_EQ(v.at("PYTHONPATH"), "(ausente)");
  EXPECT_EQ(v.at("crt PYTHONHOME"), "(ausente)");
  EXPECT_EQ(v.at("crt PYTHONPATH"), "(ausente)");
  EXPECT_EQ(v.at("PYTHONDONTWRITEBYTECODE"), "1");
  EXPECT_EQ(v.at("crt PYTHONDONTWRITEBYTECODE"), "1");
}

// Set by the user's environment, the runtime's variables still reach it as above.
TEST_F(Lancador, VariaveisDoUsuarioNaoChegamAoRuntime) {
  Pendrive p(executavel());
  ProgramaNoWine programa({"wine", p.programa().string()}, {{"KESTROM_VETOR", no_windows(_vetor)},
                                                            {"PYTHONHOME", "C:\\outro"},
                                                            {"PYTHONPATH", "C:\\outro\\lib"},
                                                            {"PYTHONDONTWRITEBYTECODE", "0"}});
  ASSERT_EQ(programa.espera(LIMITE), 0);
  const auto v = visto(_vetor);
  EXPECT_EQ(v.at("PYTHONHOME"), "(ausente)");
  EXPECT_EQ(v.at("crt PYTHONPATH"), "(ausente)");
  EXPECT_EQ(v.at("crt PYTHONDONTWRITEBYTECODE"), "1");
}

TEST_F(Lancador, SegundaPartidaNaoGravaNadaEPassaOsArgumentos) {
  Pendrive p(executavel());
  ASSERT_EQ(parte(p), STATUS_DO_SERVIDOR);
  const auto antes = marcas(p.desempacote());
  const std::string dados = no_windows(p.pasta() / ".dados");
  ASSERT_EQ(parte(p, {"--sem-navegador", "--dados", dados}), STATUS_DO_SERVIDOR);
  EXPECT_EQ(marcas(p.desempacote()), antes);
  const auto v = visto(_vetor);
  EXPECT_EQ(v.at("contagem"), "8");
  EXPECT_EQ(v.at("4"), no_windows(p.pasta()));
  EXPECT_EQ(v.at("5"), "--sem-navegador");
  EXPECT_EQ(v.at("6"), "--dados");
  EXPECT_EQ(v.at("7"), dados);
  EXPECT_EQ(v.at("fim"), "nulo");
}

TEST_F(Lancador, ArquivoEstragadoEArquivoDeCaminhosComLinhaAMaisSaoGravadosDeNovo) {
  Pendrive p(executavel());
  ASSERT_EQ(parte(p), STATUS_DO_SERVIDOR);
  const fs::path motor = p.desempacote() / "programa" / "motor" / "speedtest.js";
  const fs::path caminhos = p.desempacote() / "python313._pth";
  std::string estragado = bytes_de(motor);
  estragado[1024 * 1024 + 9] ^= 0x20;
  grava(motor, estragado);
  const std::string certo = bytes_de(caminhos);
  grava(caminhos, certo + "import site\r\n");
  const fs::path servidor = p.desempacote() / "programa" / "servidor_de_medicao";
  const Marca intacto = marcas(p.desempacote()).at(servidor);

  ASSERT_EQ(parte(p), STATUS_DO_SERVIDOR);
  EXPECT_EQ(bytes_de(motor), pacote()[2].dados);
  EXPECT_EQ(bytes_de(caminhos), certo);
  EXPECT_EQ(marcas(p.desempacote()).at(servidor), intacto);
}

// Wine maps a drive letter to a folder: the stick is then K:\ and its
// package folder "K:".
TEST_F(Lancador, PendriveNaRaizDeUmaLetra) {
  Pendrive p(executavel());
  const fs::path letra = fs::path(KESTROM_PREFIXO_WINE) / "dosdevices" / "k:";
  fs::remove(letra);
  fs::create_directory_symlink(p.pasta(), letra);
  ASSERT_EQ(parte_com({"wine", "K:\\Kestrom-Server.exe"}), STATUS_DO_SERVIDOR);
  fs::remove(letra);
  EXPECT_EQ(bytes_de(p.desempacote() / "programa" / "servidor_de_medicao"), pacote()[1].dados);
  const auto v = visto(_vetor);
  EXPECT_EQ(v.at("0"), "K:\\Kestrom-Server.exe");
  EXPECT_EQ(v.at("2"), "K:\\.windows\\programa\\servidor_de_medicao");
  EXPECT_EQ(v.at("4"), "K:");
}

TEST_F(Lancador, ImagemSoImportaBibliotecasDoSistema) {
  const std::string imports =
      roda("x86_64-w64-mingw32-objdump -p '" + da_arvore_windows("lancador/lancador.exe").string() +
           "' | grep 'DLL Name' | sort");
  EXPECT_EQ(imports,
            "\tDLL Name: KERNEL32.dll\n\tDLL Name: SHELL32.dll\n\tDLL Name: USER32.dll\n"
            "\tDLL Name: msvcrt.dll\n");
}

TEST_F(Lancador, RecursosComoOWindowsOsLe) {
  PastaTemporaria t;
  grava(t.caminho() / "Kestrom-Server.exe", executavel());
  ProgramaNoWine leitor({"wine", da_arvore_windows("lancador/le_recursos.exe").string(),
                         no_windows(t.caminho() / "Kestrom-Server.exe")});
  ASSERT_EQ(leitor.espera(LIMITE), 0) << leitor.saida();
  const std::string s = leitor.saida();
  const char* icones =
      "ícone 1: 32 bits, PNG 16x16\n"
      "ícone 2: 32 bits, PNG 20x20\n"
      "ícone 3: 32 bits, PNG 24x24\n"
      "ícone 4: 32 bits, PNG 32x32\n"
      "ícone 5: 32 bits, PNG 48x48\n"
      "ícone 6: 32 bits, PNG 256x256\n";
  EXPECT_EQ(s.substr(0, std::strlen(icones)), icones);
  for (const char* trecho :
       {"<assemblyIdentity type=\"win32\" name=\"Kestrom.Server\" version=\"1.3.0.0\" "
        "processorArchitecture=\"amd64\"/>",
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
        ">PerMonitorV2</dpiAwareness>",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        "versão 1.3.0.0 produto 1.3.0.0 tipo 1 sistema 0x40000\n", "tradução 0x0416 0x04b0\n",
        "CompanyName=Kestrom\n", "FileDescription=Kestrom-Server\n", "FileVersion=1.3.0\n",
        "InternalName=Kestrom-Server\n", "OriginalFilename=Kestrom-Server.exe\n",
        "ProductName=Kestrom-Server\n", "ProductVersion=1.3.0\n"})
    EXPECT_NE(s.find(trecho), std::string::npos) << trecho << "\n" << s;
}

struct Caso {
  const char* nome;
  // Spoils the stick (or its program); returns what undoes it.
  std::function<std::function<void()>(Pendrive&, std::unique_ptr<Montagem>&)> estraga;
  const char16_t* texto;
};

std::string utf8(const std::u16string& t) { return fs::path(t).string(); }

// The program file of the stick, changed by `muda`, put back by what it returns.
std::function<void()> troca_o_programa(Pendrive& p, const std::function<void(std::string&)>& muda) {
  std::string programa = bytes_de(p.programa());
  const std::string original = programa;
  muda(programa);
  grava(p.programa(), programa);
  return [&p, original] { grava(p.programa(), original); };
}

const std::u16string GRAVACAO_DA_DLL =
    u"não consegui gravar .windows\\python313.dll no pendrive. Confira se ele aceita gravação e "
    u"tem espaço, e feche outro Kestrom-Server aberto.";

class Caixa : public Lancador, public testing::WithParamInterface<Caso> {};

TEST_P(Caixa, MostraOTextoTerminaCom1EAProximaPartidaConserta) {
  // The stick in a folder of its own, so that a mount can stand in its place.
  PastaTemporaria t;
  const fs::path pasta = t.caminho() / "pendrive";
  fs::create_directory(pasta);
  std::unique_ptr<Montagem> montagem;
  Pendrive p(pasta, executavel());
  const auto conserta = GetParam().estraga(p, montagem);

  ProgramaNoWine lancador({"wine", p.programa().string()}, ambiente());
  ProgramaNoWine leitor({"wine", da_arvore_windows("lancador/le_aviso.exe").string(), "50"});
  ASSERT_EQ(leitor.espera(LIMITE), 0) << "caixa não achada: " << leitor.saida();
  EXPECT_EQ(leitor.saida(),
            "Kestrom-Server não abriu: " + utf8(GetParam().texto) + "\nícone de aviso\n");
  EXPECT_EQ(lancador.espera(LIMITE), 1);

  conserta();
  ASSERT_EQ(parte(p), STATUS_DO_SERVIDOR);
  for (const auto& a : pacote()) EXPECT_EQ(bytes_de(p.pasta() / a.nome), a.dados) << a.nome;
}

INSTANTIATE_TEST_SUITE_P(
    CadaFalha, Caixa,
    testing::Values(
        Caso{"Truncado",
             [](Pendrive& p, auto&) {
               return troca_o_programa(p, [](std::string& e) { e.resize(e.size() - 30); });
             },
             u"o programa está incompleto (sem o conteúdo anexado). Copie de novo o "
             u"Kestrom-Server.exe."},
        Caso{"Acolchoado",
             [](Pendrive& p, auto&) {
               return troca_o_programa(p, [](std::string& e) { e += std::string(65536, '\0'); });
             },
             u"o programa está incompleto (sem o conteúdo anexado). Copie de novo o "
             u"Kestrom-Server.exe."},
        Caso{"DiretorioAdulterado",
             [](Pendrive& p, auto&) {
               return troca_o_programa(p, [](std::string& e) { e[mapa_de(e).centrais[1]] = 'X'; });
             },
             u"o conteúdo anexado está estragado. Copie de novo o Kestrom-Server.exe."},
        Caso{"DadosAdulterados",
             [](Pendrive& p, auto&) {
               return troca_o_programa(p, [](std::string& e) { e[mapa_de(e).diretorio - 5] ^= 1; });
             },
             u"não consegui gravar .windows\\programa\\painel ação.html no pendrive. Confira se "
             u"ele aceita gravação e tem espaço, e feche outro Kestrom-Server aberto."},
        // Before anything is written: no file beside the stick.
        Caso{"NomeQueSaiDoPendrive",
             [](Pendrive& p, auto&) {
               auto original = troca_o_programa(p, [](std::string& e) {
                 std::vector<ArquivoDoPacote> arquivos = pacote();
                 arquivos.insert(arquivos.begin(), {"../kestrom-fora", "fora"});
                 e = executavel(arquivos);
               });
               return [&p, original] {
                 EXPECT_FALSE(fs::exists(p.pasta().parent_path() / "kestrom-fora"));
                 EXPECT_FALSE(fs::exists(p.desempacote() / "python313.dll"));
                 original();
               };
             },
             u"o conteúdo anexado está estragado. Copie de novo o Kestrom-Server.exe."},
        Caso{"SemPython",
             [](Pendrive& p, auto&) {
               return troca_o_programa(p, [](std::string& e) { e = executavel(pacote("")); });
             },
             u"o Python do pendrive não carregou."},
        Caso{"PythonSemEntrada",
             [](Pendrive& p, auto&) {
               return troca_o_programa(p, [](std::string& e) {
                 e = executavel(pacote("lancador/sem_entrada/python313.dll"));
               });
             },
             u"o Python do pendrive está incompleto."},
        Caso{"WindowsQueEArquivo",
             [](Pendrive& p, auto&) -> std::function<void()> {
               grava(p.desempacote(), "não sou pasta");
               return [&p] { fs::remove(p.desempacote()); };
             },
             GRAVACAO_DA_DLL.c_str()},
        Caso{"PendriveSoDeLeitura",
             [](Pendrive& p, std::unique_ptr<Montagem>& m) -> std::function<void()> {
               m = std::make_unique<Montagem>(p.pasta(),
                                              "--bind -o ro '" + p.pasta().string() + "'");
               return [&m] { m.reset(); };
             },
             GRAVACAO_DA_DLL.c_str()},
        Caso{"PendriveCheio",
             // Room for the program and less than the runtime library.
             [](Pendrive& p, std::unique_ptr<Montagem>& m) -> std::function<void()> {
               const std::string programa = bytes_de(p.programa());
               m = std::make_unique<Montagem>(
                   p.pasta(),
                   "-t tmpfs -o size=" + std::to_string(programa.size() + 256 * 1024) + " cheio");
               grava(p.programa(), programa);
               return [&p] { roda("mount -o remount,size=16m '" + p.pasta().string() + "'"); };
             },
             GRAVACAO_DA_DLL.c_str()}),
    [](const testing::TestParamInfo<Caso>& i) { return std::string(i.param.nome); });

// Without a display wine's message box returns at once: the start ends. An
// empty archive still makes the folder and the runtime path file.
TEST_F(Lancador, SemTelaAFalhaTerminaCom1) {
  Pendrive p(executavel({}));
  SemTela sem_tela;
  ASSERT_EQ(parte(p), 1);
  EXPECT_EQ(fs::file_size(p.desempacote() / "python313._pth"), 46u);
}

TEST_F(Lancador, PendriveSoDeLeituraComTudoIntactoSoEntrega) {
  Pendrive p(executavel());
  ASSERT_EQ(parte(p), STATUS_DO_SERVIDOR);
  fs::remove(_vetor);
  Montagem so_leitura(p.pasta(), "--bind -o ro '" + p.pasta().string() + "'");
  ASSERT_EQ(parte(p), STATUS_DO_SERVIDOR);
  EXPECT_EQ(visto(_vetor).at("4"), no_windows(p.pasta()));
}

// What curl gets from the server in this test's namespace, or nothing.
std::optional<std::string> pede(const std::string& metodo, const std::string& caminho) {
  std::string saida;
  FILE* p =
      ::popen(("curl -s -f -m 2 -X " + metodo + " http://127.0.0.1:8787" + caminho).c_str(), "r");
  char b[4096];
  while (std::size_t n = std::fread(b, 1, sizeof b, p)) saida.append(b, n);
  if (::pclose(p) != 0) return std::nullopt;
  return saida;
}

std::optional<std::string> espera_o_estado(ProgramaNoWine& servidor, double segundos) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  while (std::chrono::steady_clock::now() < fim && !servidor.espera(0)) {
    if (auto estado = pede("GET", "/api/estado")) return estado;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// The real package: the server answers from the stick, a second start of
// the same stick while it runs reads every file (the runtime held open by
// the first) and finds it, and the server ends when asked.
TEST_F(Lancador, PacoteDeVerdadeSobeOServidorEUmaSegundaPartidaOAcha) {
  Pendrive p(bytes_de(fs::path(KESTROM_PACOTE_WINDOWS) / "Kestrom-Server.exe"));
  const std::vector<std::string> argumentos = {"wine", p.programa().string(), "--sem-navegador",
                                               "--dados", no_windows(p.pasta() / "dados")};
  ProgramaNoWine servidor(argumentos);
  const auto estado = espera_o_estado(servidor, LIMITE);
  ASSERT_TRUE(estado) << "o servidor não respondeu: " << servidor.saida();
  EXPECT_NE(estado->find("\"servico\": \"kestrom\""), std::string::npos) << *estado;
  EXPECT_TRUE(fs::exists(p.desempacote() / "programa" / "servidor_de_medicao"));
  EXPECT_TRUE(fs::exists(p.pasta() / "dados" / "servidor.log"));

  const auto antes = marcas(p.desempacote());
  ProgramaNoWine segunda(argumentos);
  EXPECT_EQ(segunda.espera(LIMITE), 0) << segunda.saida();
  EXPECT_EQ(marcas(p.desempacote()), antes);

  ASSERT_TRUE(pede("DELETE", "/api/servidor"));
  EXPECT_EQ(servidor.espera(LIMITE), 0);
}

}  // namespace
}  // namespace teste

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::vector<std::string> arquivos;
  for (const char* f :
       {"lancador/lancador.exe", "lancador/substituto/python313.dll",
        "lancador/sem_entrada/python313.dll", "lancador/le_aviso.exe", "lancador/le_recursos.exe"})
    arquivos.push_back(teste::da_arvore_windows(f).string());
  teste::prepara_wine(":73", arquivos);
  const int status = RUN_ALL_TESTS();
  teste::encerra_wine();
  return status;
}
