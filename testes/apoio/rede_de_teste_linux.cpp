#include "apoio/rede_de_teste.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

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
}

RedeDeTeste::RedeDeTeste()
    : _prefixo("kt" + std::to_string(::getpid() % 100000) + "x" + std::to_string(redes++)),
      _ponte(_prefixo + "-ponte") {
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
      "kv" + std::to_string(::getpid() % 100000) + "t" + std::to_string(_links++);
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
