// Test hosts in network namespaces that the test makes and removes, so that
// traffic with private addresses, multicast and second hosts never leaves
// this machine. Every test that needs more than 127.0.0.1 uses this.
//
// The hosts hang on one bridge that lives in a namespace of its own, so the
// machine's own namespace is never touched.
#pragma once

#include <string>
#include <vector>

namespace teste {

// Skips the test outside CI without root; in CI (CI=true) fails it instead,
// because CI must run every test.
#define PRECISA_DE_NAMESPACES()                                                \
  do {                                                                         \
    if (const std::string motivo = teste::sem_namespaces(); !motivo.empty()) { \
      if (teste::em_ci()) FAIL() << motivo;                                    \
      GTEST_SKIP() << motivo;                                                  \
    }                                                                          \
  } while (0)

bool em_ci();
std::string sem_namespaces();  // why namespaces cannot be made here, or empty

// Runs a shell command; throws std::runtime_error with its output if it fails.
std::string roda(const std::string& comando);

// Removes what test processes that are gone left behind (a sanitizer
// abort or a kill skips the destructors): the namespaces named
// kt<pid>x<n>-<host> and the links kv<pid>t<n> whose process no longer
// runs. The first RedeDeTeste of each process calls it; any number of test
// processes may run it at once.
void remove_restos();

class RedeDeTeste {
 public:
  RedeDeTeste();
  ~RedeDeTeste();
  RedeDeTeste(const RedeDeTeste&) = delete;
  RedeDeTeste& operator=(const RedeDeTeste&) = delete;

  // A new host on the bridge: a namespace with loopback up and one link
  // "eth0" holding `enderecos` (each "a.b.c.d/len"). Returns the namespace.
  std::string hospedeiro(const std::string& nome, const std::vector<std::string>& enderecos);
  // Runs a command inside a namespace.
  std::string em(const std::string& ns, const std::string& comando);
  // The veth end of a host on the bridge side, e.g. to shape its link.
  std::string ponta_na_ponte(const std::string& nome) const;
  const std::string& ponte() const { return _ponte; }

 private:
  std::string _prefixo;
  std::string _ponte;  // the bridge's namespace
  std::vector<std::string> _namespaces;
  int _links = 0;
};

// While alive, the calling thread is inside namespace `ns`: sockets it opens
// and the addresses it reads are that namespace's.
class DentroDe {
 public:
  explicit DentroDe(const std::string& ns);
  ~DentroDe();
  DentroDe(const DentroDe&) = delete;
  DentroDe& operator=(const DentroDe&) = delete;

 private:
  int _original;
};

}  // namespace teste
