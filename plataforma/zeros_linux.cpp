#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

#include "plataforma/erro.h"
#include "plataforma/sigpipe_posix.h"
#include "plataforma/zeros.h"

namespace plataforma {
namespace {

constexpr std::size_t TAMANHO = 65536;

// The block as a memory file: sendfile hands its pages to the socket instead
// of copying them from user memory on every send.
class ArquivoDeZeros {
 public:
  ArquivoDeZeros() : _fd(::memfd_create("zeros", MFD_CLOEXEC)) {
    if (_fd < 0) falha("memfd_create");
    ignora_sigpipe();  // sendfile takes no MSG_NOSIGNAL
    // Written, not just sized: written pages go out by reference, holes may
    // be copied.
    static const std::array<std::byte, TAMANHO> zeros{};
    const ssize_t n = ::write(_fd, zeros.data(), zeros.size());
    if (n == static_cast<ssize_t>(zeros.size())) return;
    const std::error_code erro =
        n < 0 ? ultimo_erro() : std::make_error_code(std::errc::no_space_on_device);
    ::close(_fd);
    throw std::system_error(erro, "write");
  }
  ~ArquivoDeZeros() { ::close(_fd); }
  ArquivoDeZeros(const ArquivoDeZeros&) = delete;
  ArquivoDeZeros& operator=(const ArquivoDeZeros&) = delete;

  int fd() const { return _fd; }

 private:
  int _fd;
};

}  // namespace

void envia_zeros(Soquete& s, std::uint64_t n) {
  // Made on first use; a failure throws and the next call tries again.
  static const ArquivoDeZeros arquivo;
  while (n > 0) {
    // Each call names its own offset: the file position is shared by every
    // thread, this offset is not.
    off_t inicio = 0;
    const auto passo = static_cast<std::size_t>(std::min<std::uint64_t>(n, TAMANHO));
    const ssize_t r = ::sendfile(s.descritor(), arquivo.fd(), &inicio, passo);
    if (r < 0) {
      if (errno == EINTR) continue;
      falha("sendfile");
    }
    n -= static_cast<std::uint64_t>(r);
  }
}

}  // namespace plataforma
