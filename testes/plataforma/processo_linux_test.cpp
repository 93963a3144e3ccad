#include "plataforma/processo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>

#include "plataforma/sigpipe_posix.h"

// Every pipe this program makes passes here (the linker's --wrap): a pipe
// whose ends were not both close-on-exec the moment they existed is one that
// a command started by another thread at that moment would keep open.
namespace {
std::atomic<int> CANOS_ABERTOS_NO_EXEC{0};
void confere_o_cano(int resultado, const int fds[2]) {
  if (resultado == 0 &&
      !((::fcntl(fds[0], F_GETFD) & FD_CLOEXEC) && (::fcntl(fds[1], F_GETFD) & FD_CLOEXEC)))
    ++CANOS_ABERTOS_NO_EXEC;
}
}  // namespace

extern "C" int __real_pipe(int fds[2]);
extern "C" int __real_pipe2(int fds[2], int flags);
extern "C" int __wrap_pipe(int fds[2]) {
  const int r = __real_pipe(fds);
  confere_o_cano(r, fds);
  return r;
}
extern "C" int __wrap_pipe2(int fds[2], int flags) {
  const int r = __real_pipe2(fds, flags);
  confere_o_cano(r, fds);
  return r;
}

namespace plataforma {
namespace {

TEST(SaidaDe, DaASaidaPadraoSemOErro) {
  EXPECT_EQ(saida_de({"sh", "-c", "printf 'a\\r\\nb'; echo erro >&2; exit 3"}, 5.0), "a\r\nb");
  // A large output does not stall the command on a full pipe.
  EXPECT_EQ(saida_de({"head", "-c", "300000", "/dev/zero"}, 5.0)->size(), 300000u);
}

TEST(SaidaDe, NadaQuandoNaoAbreOuPassaDoPrazo) {
  EXPECT_EQ(saida_de({"kestrom-comando-que-nao-existe"}, 5.0), std::nullopt);
  EXPECT_EQ(saida_de({}, 5.0), std::nullopt);
  // What it printed before the limit is not taken as its answer.
  EXPECT_EQ(saida_de({"sh", "-c", "echo parcial; exec sleep 30"}, 0.3), std::nullopt);
}

TEST(SaidaDe, OCanoJaNasceFechadoNoExec) {
  CANOS_ABERTOS_NO_EXEC = 0;
  EXPECT_EQ(saida_de({"echo", "a"}, 5.0), "a\n");
  EXPECT_EQ(CANOS_ABERTOS_NO_EXEC.load(), 0);
}

// This process ignores SIGPIPE; the commands it starts must not inherit that.
TEST(SaidaDe, OComandoTemOSigpipePadrao) {
  ignora_sigpipe();
  const auto status = saida_de({"grep", "^SigIgn:", "/proc/self/status"}, 5.0);
  ASSERT_TRUE(status);
  const unsigned long long ignorados =
      std::stoull(status->substr(status->find(':') + 1), nullptr, 16);
  EXPECT_EQ(ignorados & (1ull << (SIGPIPE - 1)), 0u) << *status;
}

}  // namespace
}  // namespace plataforma
