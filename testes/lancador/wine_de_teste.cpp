#include "lancador/wine_de_teste.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "apoio/rede_de_teste.h"

namespace teste {
namespace fs = std::filesystem;

namespace {

std::string motivo = "o ambiente do wine não foi preparado";
std::string tela;
std::unique_ptr<RedeDeTeste> rede;
std::unique_ptr<DentroDe> dentro;
pid_t xvfb = -1;
int programas = 0;

bool tem(const char* comando) {
  return std::system(("command -v " + std::string(comando) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs to the end within `segundos`; false if it failed or did not end.
bool roda_ate_o_fim(const std::vector<std::string>& argumentos, double segundos) {
  ProgramaNoWine p(argumentos);
  const auto s = p.espera(segundos);
  return s && *s == 0;
}

// The prefix's one server, started here so that it lives in this process's
// namespaces (and with its DISPLAY).
bool reinicia_o_servidor() {
  roda_ate_o_fim({"wineserver", "-k"}, 30);
  roda_ate_o_fim({"wineserver", "-w"}, 30);
  return roda_ate_o_fim({"wineserver", "-p"}, 30);
}

// Xvfb on `tela`, ended with this process.
void abre_a_tela() {
  const std::string numero = tela.substr(1);
  if (fs::exists("/tmp/.X" + numero + "-lock"))
    throw std::runtime_error("a tela " + tela + " já está em uso");
  xvfb = ::fork();
  if (xvfb == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int nada = ::open("/dev/null", O_WRONLY);
    ::dup2(nada, 1);
    ::dup2(nada, 2);
    ::execlp("Xvfb", "Xvfb", tela.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
             nullptr);
    ::_exit(127);
  }
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists("/tmp/.X11-unix/X" + numero)) {
    if (std::chrono::steady_clock::now() >= fim || ::waitpid(xvfb, nullptr, WNOHANG) == xvfb)
      throw std::runtime_error("o Xvfb não abriu a tela " + tela);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::setenv("DISPLAY", tela.c_str(), 1);
}

void exige(int resultado, const char* chamada) {
  if (resultado != 0) throw std::runtime_error(std::string(chamada) + " falhou");
}

std::string prepara(const std::vector<std::string>& arquivos) {
  if (!sem_namespaces().empty()) return sem_namespaces();
  for (const char* c : {"wine", "wineserver", "wineboot", "Xvfb"})
    if (!tem(c)) return std::string("falta o comando ") + c;
  for (const auto& f : arquivos)
    if (!fs::exists(f)) return "falta " + f + " (make windows)";

  exige(::unshare(CLONE_NEWNS), "unshare(CLONE_NEWNS)");
  exige(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "mount private /");
  fs::create_directories("/run/netns");
  exige(::mount("kestrom", "/run/netns", "tmpfs", 0, nullptr), "mount /run/netns");
  rede = std::make_unique<RedeDeTeste>();
  dentro = std::make_unique<DentroDe>(rede->hospedeiro("pc", {"10.73.0.2/24"}));

  ::setenv("WINEPREFIX", KESTROM_PREFIXO_WINE, 1);
  ::setenv("WINEDEBUG", "-all", 1);
  ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  ::unsetenv("DISPLAY");
  // A server of this prefix left by another run lives in other namespaces.
  roda_ate_o_fim({"wineserver", "-k"}, 30);
  roda_ate_o_fim({"wineserver", "-w"}, 30);
  abre_a_tela();
  if (!fs::exists(fs::path(KESTROM_PREFIXO_WINE) / "system.reg")) {
    if (!roda_ate_o_fim({"wineboot", "-i"}, 300)) return "wineboot -i falhou";
    // Dot files are then not hidden by their name alone, so the hidden
    // attribute the launcher sets is what is seen.
    if (!roda_ate_o_fim(
            {"wine", "reg", "add", "HKCU\\Software\\Wine", "/v", "ShowDotFiles", "/d", "Y", "/f"},
            120))
      return "wine reg falhou";
    roda_ate_o_fim({"wineserver", "-w"}, 60);
  }
  if (!reinicia_o_servidor()) return "wineserver -p falhou";
  return {};
}

}  // namespace

const std::string& sem_wine() { return motivo; }

void prepara_wine(const std::string& numero_da_tela, const std::vector<std::string>& arquivos) {
  tela = numero_da_tela;
  try {
    motivo = prepara(arquivos);
  } catch (const std::exception& e) {
    motivo = e.what();
  }
}

void encerra_wine() {
  if (motivo.empty()) {
    roda_ate_o_fim({"wineserver", "-k"}, 30);
    roda_ate_o_fim({"wineserver", "-w"}, 30);
  }
  if (xvfb > 0) {
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
  }
  dentro.reset();
  rede.reset();
}

fs::path da_arvore_windows(const std::string& relativo) {
  return fs::path(KESTROM_OBJ_WINDOWS) / relativo;
}

std::string no_windows(const fs::path& caminho) {
  std::string s = "Z:" + caminho.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

ProgramaNoWine::ProgramaNoWine(const std::vector<std::string>& argumentos,
                               const std::map<std::string, std::string>& ambiente)
    : _saida(fs::temp_directory_path() /
             ("kestrom-wine-" + std::to_string(::getpid()) + "-" + std::to_string(programas++))) {
  const int arquivo = ::open(_saida.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (arquivo < 0) throw std::runtime_error("não criei " + _saida.string());
  _pid = ::fork();
  if (_pid == 0) {
    ::dup2(arquivo, 1);
    ::dup2(arquivo, 2);
    for (const auto& [nome, valor] : ambiente) {
      if (valor.empty())
        ::unsetenv(nome.c_str());
      else
        ::setenv(nome.c_str(), valor.c_str(), 1);
    }
    std::vector<char*> argv;
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(arquivo);
  if (_pid < 0) throw std::runtime_error("fork");
}

ProgramaNoWine::~ProgramaNoWine() {
  if (!_status) {
    ::kill(_pid, SIGKILL);
    espera(10);
  }
  std::error_code e;
  fs::remove(_saida, e);
}

std::optional<int> ProgramaNoWine::espera(double segundos) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  while (!_status) {
    int s = 0;
    if (::waitpid(_pid, &s, WNOHANG) == _pid) {
      _status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
      break;
    }
    if (std::chrono::steady_clock::now() >= fim) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return _status;
}

std::string ProgramaNoWine::saida() const {
  std::ifstream f(_saida, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

SemTela::SemTela() {
  ::unsetenv("DISPLAY");
  reinicia_o_servidor();
}

SemTela::~SemTela() {
  ::setenv("DISPLAY", tela.c_str(), 1);
  reinicia_o_servidor();
}

}  // namespace teste
