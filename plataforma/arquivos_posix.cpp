#include "plataforma/arquivos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "plataforma/erro.h"

namespace plataforma {
namespace {

// A descriptor closed on every path out.
class Descritor {
 public:
  explicit Descritor(int fd) : _fd(fd) {}
  ~Descritor() {
    if (_fd >= 0) ::close(_fd);
  }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  int fd() const { return _fd; }
  void fecha(const char* chamada) {
    const int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0) falha(chamada);
  }

 private:
  int _fd;
};

// Writes all of `conteudo` at the descriptor (one write unless the system
// takes less), then waits until it is on the disk.
void escreve_tudo(Descritor& d, const fs::path& caminho, std::string_view conteudo) {
  while (!conteudo.empty()) {
    const ssize_t n = ::write(d.fd(), conteudo.data(), conteudo.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      falha(caminho.c_str());
    }
    conteudo.remove_prefix(static_cast<std::size_t>(n));
  }
  // A full disk may only show when the data leave the cache.
  if (::fsync(d.fd()) != 0 && errno != EINVAL) falha(caminho.c_str());
  d.fecha(caminho.c_str());
}

}  // namespace

const std::string_view FIM_DE_LINHA = "\n";

void cria_pastas(const fs::path& pasta) {
  std::error_code e;
  fs::create_directories(pasta, e);
  if (e) throw std::system_error(e, "mkdir " + pasta.string());
}

std::string le_arquivo(const fs::path& caminho) {
  Descritor d(::open(caminho.c_str(), O_RDONLY | O_CLOEXEC));
  if (d.fd() < 0) falha(caminho.c_str());
  std::string conteudo;
  char bloco[65536];
  for (;;) {
    const ssize_t n = ::read(d.fd(), bloco, sizeof bloco);
    if (n < 0) {
      if (errno == EINTR) continue;
      falha(caminho.c_str());
    }
    if (n == 0) return conteudo;
    conteudo.append(bloco, static_cast<std::size_t>(n));
  }
}

void escreve_arquivo(const fs::path& caminho, std::string_view conteudo) {
  Descritor d(::open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (d.fd() < 0) falha(caminho.c_str());
  escreve_tudo(d, caminho, conteudo);
}

void acrescenta_arquivo(const fs::path& caminho, std::string_view conteudo) {
  Descritor d(::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (d.fd() < 0) falha(caminho.c_str());
  escreve_tudo(d, caminho, conteudo);
}

bool so_do_dono(const fs::path& caminho) noexcept { return ::chmod(caminho.c_str(), 0600) == 0; }

void substitui(const fs::path& de, const fs::path& para) {
  if (::rename(de.c_str(), para.c_str()) != 0) falha(para.c_str());
}

fs::path cria_temporario(const fs::path& pasta) {
  std::string modelo = (pasta / ".gravavel-XXXXXX").string();
  std::vector<char> nome(modelo.begin(), modelo.end());
  nome.push_back('\0');
  Descritor d(::mkstemp(nome.data()));
  if (d.fd() < 0) falha(pasta.c_str());
  d.fecha(pasta.c_str());
  return fs::path(nome.data());
}

// The leading dot of the folder's name already hides it here.
void oculta_pasta(const fs::path&) noexcept {}

}  // namespace plataforma
