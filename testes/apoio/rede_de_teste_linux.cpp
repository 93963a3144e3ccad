#include "apoio/rede_de_teste.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace teste {

bool em_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

std::string sem_namespaces() {
  if (::geteuid() != 0) return "precisa de root para criar namespaces de rede";
  if (std::system("command -v ip >/dev/null 2>&1") != 0) return "falta o comando ip (iproute2)";
  return {};
}

std::string roda(const std::string& comando) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen((comando + " 2>&1").c_str(), "r"), ::pclose);
  if (!p) throw std::runtime_error("popen: " + comando);
  std::string saida;
  std::array<char, 4096> b;
  while (size_t n = std::fread(b.data(), 1, b.size(), p.get())) saida.append(b.data(), n);
  const int status = ::pclose(p.release());
  if (status != 0) throw std::runtime_error(comando + " falhou:\n" + saida);
  return saida;
}

namespace {

std::atomic<int> redes{0};

// The process id in a name "<marca><pid><sep>...", or nothing.
std::optional<pid_t> pid_no_nome(std::string_view nome, std::string_view marca, char separador) {
  if (!nome.starts_with(marca)) return std::nullopt;
  nome.remove_prefix(marca.size());
  pid_t pid = 0;
  const auto [fim, erro] = std::from_chars(nome.data(), nome.data() + nome.size(), pid);
  if (erro != std::errc{} || fim == nome.data() || fim == nome.data() + nome.size() ||
      *fim != separador)
    return std::nullopt;
  return pid;
}

std::atomic<bool> fez_alguma{false};

// Names with this process's id that it did not make are a dead namesake's.
bool morto(pid_t pid) {
  if (pid == ::getpid()) return !fez_alguma;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

std::vector<std::string> linhas(const std::string& texto) {
  std::vector<std::string> l;
  std::istringstream em(texto);
  for (std::string linha; std::getline(em, linha);) l.push_back(linha);
  return l;
}

std::once_flag restos_removidos;

}  // namespace

void remove_restos() {
  std::vector<std::string> mortos;
  for (const std::string& linha : linhas(roda("ip netns list"))) {
    const std::string nome = linha.substr(0, linha.find(' '));
    if (const auto pid = pid_no_nome(nome, "kt", 'x'); pid && morto(*pid)) mortos.push_back(nome);
  }
  // Bridges first, so that no host is left hanging on one.
  std::stable_partition(mortos.begin(), mortos.end(),
                        [](const std::string& n) { return n.ends_with("-ponte"); });
  for (const std::string& nome : mortos)
    std::system(("ip netns del " + nome + " >/dev/null 2>&1").c_str());
  // A link not yet moved into its namespace when the process died.
  for (const std::string& linha : linhas(roda("ip -o link show"))) {
    const std::size_t dois_pontos = linha.find(": ");
    if (dois_pontos == std::string::npos) continue;
    std::string nome = linha.substr(dois_pontos + 2);
    nome = nome.substr(0, nome.find_first_of("@:"));
    if (const auto pid = pid_no_nome(nome, "kv", 't'); pid && morto(*pid))
      std::system(("ip link del " + nome + " >/dev/null 2>&1").c_str());
  }
}

RedeDeTeste::RedeDeTeste()
    : _prefixo("kt" + std::to_string(::getpid()) + "x" + std::to_string(redes++)),
      _ponte(_prefixo + "-ponte") {
  std::call_once(restos_removidos, remove_restos);
  fez_alguma = true;
  roda("ip netns add " + _ponte);
  _namespaces.push_back(_ponte);
  em(_ponte, "ip link set lo up && ip link add br0 type bridge && ip link set br0 up");
}

RedeDeTeste::~RedeDeTeste() {
  for (auto it = _namespaces.rbegin(); it != _namespaces.rend(); ++it)
    std::system(("ip netns del " + *it + " >/dev/null 2>&1").c_str());
}

std::string RedeDeTeste::hospedeiro(const std::string& nome,
                                    const std::vector<std::string>& enderecos) {
  const std::string ns = _prefixo + "-" + nome;
  roda("ip netns add " + ns);
  _namespaces.push_back(ns);
  const std::string lado = ponta_na_ponte(nome);
  const std::string temporario =
      "kv" + std::to_string(::getpid()) + "t" + std::to_string(_links++);  // at most 15 bytes
  roda("ip link add " + temporario + " type veth peer name " + lado);
  roda("ip link set " + temporario + " netns " + ns + " name eth0");
  roda("ip link set " + lado + " netns " + _ponte);
  em(_ponte, "ip link set " + lado + " master br0 && ip link set " + lado + " up");
  std::string comando = "ip link set lo up && ip link set eth0 up";
  for (const auto& e : enderecos) comando += " && ip addr add " + e + " dev eth0";
  em(ns, comando);
  return ns;
}

std::string RedeDeTeste::em(const std::string& ns, const std::string& comando) {
  return roda("ip netns exec " + ns + " sh -c '" + comando + "'");
}

std::string RedeDeTeste::ponta_na_ponte(const std::string& nome) const {
  // Interface names hold at most 15 bytes.
  return ("p" + std::to_string(std::hash<std::string>{}(_prefixo + nome) % 100000000))
      .substr(0, 15);
}

DentroDe::DentroDe(const std::string& ns) : _original(::open("/proc/self/ns/net", O_RDONLY)) {
  const int alvo = ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY);
  if (_original < 0 || alvo < 0 || ::setns(alvo, CLONE_NEWNET) != 0) {
    if (alvo >= 0) ::close(alvo);
    if (_original >= 0) ::close(_original);
    throw std::runtime_error("setns " + ns);
  }
  ::close(alvo);
}

DentroDe::~DentroDe() {
  ::setns(_original, CLONE_NEWNET);
  ::close(_original);
}

}  // namespace teste
