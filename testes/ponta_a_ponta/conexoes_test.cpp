// The real executable against devices that hold connections and send
// nothing: one device's connections past its cap are refused at once while
// another device is served, an idle one gives its place to a newer one of
// its device, the descriptor limit is raised at start, and a
// shortage of descriptors closes one connection, names its client and
// leaves the service running.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "apoio/cliente_http.h"
#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"
#include "plataforma/relogio.h"

namespace teste {
namespace {

constexpr std::size_t POR_ENDERECO = 16;
const std::string ESTADO = "GET /api/estado HTTP/1.1\r\nHost: {host}\r\n\r\n";

ServidorDeTeste::Abertura com_dois_enderecos() {
  ServidorDeTeste::Abertura a;
  a.enderecos = {"10.88.0.1/24", "10.88.0.2/24"};
  return a;
}

// "Max open files" of /proc/<pid>/limits: soft and hard.
std::pair<std::string, std::string> descritores(pid_t pid) {
  std::ifstream limites("/proc/" + std::to_string(pid) + "/limits");
  for (std::string linha; std::getline(limites, linha);) {
    if (!linha.starts_with("Max open files")) continue;
    std::istringstream campos(linha.substr(14));
    std::string mole, dura;
    campos >> mole >> dura;
    return {mole, dura};
  }
  return {};
}

TEST(Conexoes, UmDispositivoNoLimiteNaoTiraAVezDeOutroEOLimiteDeDescritoresSobe) {
  PRECISA_DE_NAMESPACES();
  rlimit antes{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &antes), 0);
  rlimit baixo = antes;
  baixo.rlim_cur = 256;  // inherited by the server, which raises it
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &baixo), 0);
  std::unique_ptr<ServidorDeTeste> s;
  try {
    s = std::make_unique<ServidorDeTeste>(com_dois_enderecos());
  } catch (...) {
    ::setrlimit(RLIMIT_NOFILE, &antes);
    throw;
  }
  ::setrlimit(RLIMIT_NOFILE, &antes);
  const auto [mole, dura] = descritores(s->processo().pid());
  EXPECT_EQ(mole, dura);
  EXPECT_EQ(mole, std::to_string(antes.rlim_max));

  std::vector<ClienteHttp> ociosas;
  for (std::size_t i = 0; i < POR_ENDERECO; ++i)
    ociosas.emplace_back(s->porta(), "10.88.0.1", s->ns(), "10.88.0.1");
  ClienteHttp alem(s->porta(), "10.88.0.1", s->ns(), "10.88.0.1");
  const Resposta r = alem.le_resposta();
  EXPECT_EQ(r.codigo, 503);
  EXPECT_EQ(r.cabecalho("Retry-After"), "5");
  EXPECT_EQ(r.cabecalho("Connection"), "close");
  EXPECT_TRUE(alem.fechou(2));
  for (ClienteHttp& c : ociosas) EXPECT_TRUE(c.em_silencio(0)) << "as que couberam esperam";

  ClienteHttp outro(s->porta(), "10.88.0.1", s->ns(), "10.88.0.2");
  outro.envia(ESTADO);
  EXPECT_EQ(outro.le_resposta().codigo, 200);
}

// A browser's pools keep connections it no longer uses: at its cap, a
// device's newer connection is served and one of its idle ones is closed,
// the others left waiting.
TEST(Conexoes, NoLimiteANovaConexaoTomaAVagaDeUmaOciosa) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(com_dois_enderecos());
  std::vector<ClienteHttp> ociosas;
  for (std::size_t i = 0; i < POR_ENDERECO; ++i) {
    ociosas.emplace_back(s.porta(), "10.88.0.1", s.ns(), "10.88.0.1");
    ociosas.back().envia(ESTADO);
    ASSERT_EQ(ociosas.back().le_resposta().codigo, 200);
  }
  ClienteHttp nova(s.porta(), "10.88.0.1", s.ns(), "10.88.0.1");
  nova.envia(ESTADO);
  EXPECT_EQ(nova.le_resposta().codigo, 200);
  std::vector<const plataforma::Soquete*> soquetes;
  for (ClienteHttp& c : ociosas) soquetes.push_back(&c.soquete());
  const std::vector<std::size_t> prontas = plataforma::prontos_para_ler(soquetes, 2);
  ASSERT_EQ(prontas.size(), 1u);
  EXPECT_TRUE(ociosas[prontas.front()].fechou(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(plataforma::prontos_para_ler(soquetes, 0), prontas) << "só uma cedeu a vez";
}

TEST(Conexoes, SemDescritoresFechaAConexaoNomeiaOClienteESegue) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste::Abertura a = com_dois_enderecos();
  a.ambiente = {"UBSAN_OPTIONS=suppressions=" KESTROM_FONTES "/testes/apoio/sem_descritores.supp"};
  ServidorDeTeste s(std::move(a));
  const pid_t pid = s.processo().pid();
  const auto abertos = std::distance(
      std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"), {});
  roda("prlimit --pid " + std::to_string(pid) + " --nofile=" + std::to_string(abertos + 3) + ":" +
       descritores(pid).second);

  std::vector<ClienteHttp> clientes;
  std::vector<std::uint16_t> fechadas;
  for (int i = 0; i < 8; ++i) {
    try {
      clientes.emplace_back(s.porta(), "10.88.0.1", s.ns(), "10.88.0.1");
    } catch (const std::system_error& e) {
      FAIL() << e.what() << "\n" << s.processo().saida();
    }
    if (clientes.back().fechou(0.5)) fechadas.push_back(clientes.back().soquete().local().porta);
  }
  ASSERT_FALSE(fechadas.empty()) << s.processo().saida();
  EXPECT_TRUE(s.processo().espera_saida_com(
      "request from 10.88.0.1:" + std::to_string(fechadas.front()) + "\n", 2))
      << s.processo().saida();

  clientes.clear();
  bool servido = false;
  for (const double fim = plataforma::monotonico() + 5;
       !servido && plataforma::monotonico() < fim;) {
    // While the shortage lasts a connection may still be turned away, at
    // its start as well as before its answer; within the limit one is served.
    try {
      ClienteHttp c(s.porta(), "10.88.0.1", s.ns(), "10.88.0.2");
      c.envia(ESTADO);
      servido = c.le_resposta().codigo == 200;
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_TRUE(servido) << s.processo().saida();
}

}  // namespace
}  // namespace teste
