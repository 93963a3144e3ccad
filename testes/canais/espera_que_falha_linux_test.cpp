// The echo's and the relay's loops when their readiness wait keeps failing,
// as it does once the descriptor limit is lowered below the sockets they
// watch (poll: EINVAL): each pauses between tries instead of spinning, and
// still stops when asked.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include "plataforma/evento.h"
#include "plataforma/relogio.h"
#include "servidor/canais/eco.h"
#include "servidor/canais/retransmissor.h"

namespace canais {
namespace {

// A loop with its stop and its waker, opened on `arredores`.
struct Laco {
  std::function<void()> roda;
  std::function<void()> acorda;
  std::shared_ptr<void> servico;
};

template <class Servico>
Laco abre(std::uint16_t porta, const plataforma::Evento& parar, Arredores arredores) {
  auto s = std::make_shared<Servico>(porta, parar, std::move(arredores));
  return {[s] { s->roda(); }, [s] { s->acorda(); }, s};
}

TEST(EsperaQueFalha, OLacoPausaEmVezDeGirar) {
  const struct {
    const char* nome;
    Laco (*abre)(std::uint16_t, const plataforma::Evento&, Arredores);
  } casos[] = {{"eco", abre<Eco>}, {"retransmissor", abre<Retransmissor>}};
  constexpr double INTERVALO = 0.6;
  for (const auto& caso : casos) {
    plataforma::Evento parar;
    std::atomic<long> voltas{0};  // each turn of the loop reads the clock
    Laco laco = caso.abre(0, parar,
                          {[&] {
                             ++voltas;
                             return plataforma::monotonico();
                           },
                           [] { return std::vector<std::string>{}; }});
    // The loop running, and what its failing wait throws made once, before
    // the limit: the undefined-behaviour checker's first look at a type
    // opens a pipe of its own.
    std::thread linha(laco.roda);
    while (voltas.load() == 0) std::this_thread::yield();
    (void)std::error_code(EINVAL, std::system_category()).message();
    rlimit antes{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &antes), 0);
    rlimit nenhum = antes;
    nenhum.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &nenhum), 0);
    const long primeiras = voltas.load();
    std::this_thread::sleep_for(std::chrono::duration<double>(INTERVALO));
    const long vistas = voltas.load() - primeiras;
    ::setrlimit(RLIMIT_NOFILE, &antes);
    parar.sinaliza();
    laco.acorda();
    linha.join();
    // A pause of 0.5 s a turn gives 2 or 3 turns; a spin, about 100,000.
    EXPECT_LE(vistas, 10) << caso.nome;
  }
}

}  // namespace
}  // namespace canais
