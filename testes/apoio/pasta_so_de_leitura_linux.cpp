#include "apoio/pasta_so_de_leitura.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

namespace teste {
namespace {

void exige(int resultado, const char* chamada) {
  if (resultado != 0) throw std::system_error(errno, std::system_category(), chamada);
}

// Runs `monta`, then `faz`, on a thread of its own in a private mount namespace.
void num_espaco_proprio(const std::function<void()>& monta, const std::function<void()>& faz) {
  std::exception_ptr erro;
  std::thread t([&] {
    try {
      exige(::unshare(CLONE_NEWNS), "unshare(CLONE_NEWNS)");
      // Private first, so that no mount of the test reaches the machine's namespace.
      exige(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "mount private /");
      monta();
      faz();
    } catch (...) {
      erro = std::current_exception();
    }
  });
  t.join();
  if (erro) std::rethrow_exception(erro);
}

}  // namespace

void com_pasta_so_de_leitura(const std::filesystem::path& pasta, const std::function<void()>& faz) {
  num_espaco_proprio(
      [&] {
        exige(::mount(pasta.c_str(), pasta.c_str(), nullptr, MS_BIND, nullptr), "mount bind");
        exige(::mount(nullptr, pasta.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
              "mount remount ro");
      },
      faz);
}

void com_pasta_pequena(const std::filesystem::path& pasta, std::size_t bytes,
                       const std::function<void()>& faz) {
  num_espaco_proprio(
      [&] {
        const std::string opcoes = "size=" + std::to_string(bytes) + ",mode=0700";
        exige(::mount("kestrom", pasta.c_str(), "tmpfs", 0, opcoes.c_str()), "mount tmpfs");
      },
      faz);
}

}  // namespace teste
