#include "apoio/pasta_so_de_leitura.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>

namespace teste {
namespace {

void exige(int resultado, const char* chamada) {
  if (resultado != 0) throw std::system_error(errno, std::system_category(), chamada);
}

}  // namespace

void com_pasta_so_de_leitura(const std::filesystem::path& pasta, const std::function<void()>& faz) {
  std::exception_ptr erro;
  std::thread t([&] {
    try {
      exige(::unshare(CLONE_NEWNS), "unshare(CLONE_NEWNS)");
      // Private first, so that the bind mount never reaches the machine's namespace.
      exige(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "mount private /");
      exige(::mount(pasta.c_str(), pasta.c_str(), nullptr, MS_BIND, nullptr), "mount bind");
      exige(::mount(nullptr, pasta.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
            "mount remount ro");
      faz();
    } catch (...) {
      erro = std::current_exception();
    }
  });
  t.join();
  if (erro) std::rethrow_exception(erro);
}

}  // namespace teste
