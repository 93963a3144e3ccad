// A bounded load on the real server, the way many phones and a panel load it
// at once: CONEXOES keep-alive connections for SEGUNDOS seconds, each
// request drawn from a mix of latency probes, downloads of 1 KB to 25 MB,
// uploads of the same sizes with Content-Length or chunked, and polls of
// /api/estado; a few ask to close, so that new connections keep arriving.
// Reports the requests, the failures by kind, the latency percentiles of
// each kind, the slow connects (a dropped SYN waits a second for its retry),
// and the server's threads and resident memory before, during and after.
// Asserts nothing.
//
// Runs in a network namespace of its own (made here; needs root): the server
// on its default ports, started from build/kestrom-server (or
// KESTROM_EXECUTAVEL) with a data folder of its own, stopped at the end.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "plataforma/relogio.h"
#include "plataforma/soquete.h"

namespace {

namespace fs = std::filesystem;
using plataforma::Soquete;

constexpr int CONEXOES = 500;
constexpr double SEGUNDOS = 60;
constexpr double PRAZO_DE_RESPOSTA = 30;  // a request with no answer by then has failed
constexpr double CONEXAO_LENTA = 0.9;     // past this a SYN was dropped and retried
constexpr std::uint16_t PORTA = 8787;
constexpr double MENOR = 1e3, MAIOR = 25e6;  // bytes of a download or an upload

enum class Tipo { sonda, descida, subida, blocos, estado };
constexpr std::array<const char*, 5> NOMES = {"sonda", "download", "upload (Content-Length)",
                                              "upload (chunked)", "/api/estado"};

struct Amostra {
  long threads = 0;
  long rss_kb = 0;
};

Amostra amostra(pid_t pid) {
  Amostra a;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string linha; std::getline(status, linha);) {
    if (linha.starts_with("Threads:")) a.threads = std::stol(linha.substr(8));
    if (linha.starts_with("VmRSS:")) a.rss_kb = std::stol(linha.substr(6));
  }
  return a;
}

// Everything the clients count, under one lock taken once per request.
struct Contas {
  std::mutex trava;
  std::array<std::vector<double>, 5> tempos;  // seconds, per kind
  std::map<std::string, long> falhas;
  long conexoes = 0;
  long lentas = 0;
  double pior_conexao = 0;

  void registra(Tipo t, double s) {
    std::lock_guard<std::mutex> g(trava);
    tempos[static_cast<std::size_t>(t)].push_back(s);
  }
  void falhou(const std::string& tipo) {
    std::lock_guard<std::mutex> g(trava);
    ++falhas[tipo];
  }
  void conectou(double s) {
    std::lock_guard<std::mutex> g(trava);
    ++conexoes;
    if (s > CONEXAO_LENTA) ++lentas;
    pior_conexao = std::max(pior_conexao, s);
  }
};

struct Falha : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One response: the status, then the body read to its Content-Length.
int le_resposta(Soquete& s, std::string& sobra) {
  std::array<std::byte, 65536> b;
  while (sobra.find("\r\n\r\n") == std::string::npos) {
    const std::size_t n = s.recebe(b);
    if (n == 0) throw Falha("fechada antes da resposta");
    sobra.append(reinterpret_cast<const char*>(b.data()), n);
  }
  const std::size_t fim = sobra.find("\r\n\r\n") + 4;
  const std::string cabeca = sobra.substr(0, fim);
  sobra.erase(0, fim);
  if (!cabeca.starts_with("HTTP/1.1 ")) throw Falha("resposta que não é HTTP");
  const int status = std::stoi(cabeca.substr(9, 3));
  std::size_t falta = 0;
  if (const std::size_t cl = cabeca.find("Content-Length: "); cl != std::string::npos)
    falta = std::stoull(cabeca.substr(cl + 16));
  const std::size_t ja = std::min(falta, sobra.size());
  sobra.erase(0, ja);
  falta -= ja;
  while (falta > 0) {
    const std::size_t n = s.recebe(std::span(b).first(std::min(falta, b.size())));
    if (n == 0) throw Falha("corpo cortado");
    falta -= n;
  }
  return status;
}

void envia(Soquete& s, const std::string& t) { s.envia_tudo(plataforma::bytes_de(t)); }

void envia_zeros(Soquete& s, std::size_t n) {
  static const std::string zeros(65536, '0');
  while (n > 0) {
    const std::size_t k = std::min(n, zeros.size());
    envia(s, zeros.substr(0, k));
    n -= k;
  }
}

void cliente(int semente, double fim, Contas& contas) {
  std::mt19937_64 sorte(static_cast<std::uint64_t>(semente));
  std::uniform_real_distribution<double> u(0, 1);
  const auto tamanho = [&] {
    return static_cast<std::size_t>(std::exp(std::log(MENOR) + u(sorte) * std::log(MAIOR / MENOR)));
  };
  const std::string host = "Host: 127.0.0.1:" + std::to_string(PORTA) + "\r\n";
  std::optional<Soquete> s;
  std::string sobra;
  while (plataforma::monotonico() < fim) {
    const double x = u(sorte);
    const Tipo t = x < 0.30   ? Tipo::sonda
                   : x < 0.55 ? Tipo::descida
                   : x < 0.70 ? Tipo::subida
                   : x < 0.80 ? Tipo::blocos
                              : Tipo::estado;
    const bool fecha = u(sorte) < 0.05;
    const std::string conexao = fecha ? "Connection: close\r\n" : "";
    try {
      if (!s) {
        const double c0 = plataforma::monotonico();
        s = Soquete::tcp();
        s->conecta("127.0.0.1", PORTA);
        contas.conectou(plataforma::monotonico() - c0);
        s->tempo_limite(PRAZO_DE_RESPOSTA);
        sobra.clear();
      }
      const double t0 = plataforma::monotonico();
      switch (t) {
        case Tipo::sonda:
          envia(*s, "GET /__down?bytes=0 HTTP/1.1\r\n" + host + conexao + "\r\n");
          break;
        case Tipo::descida:
          envia(*s, "GET /__down?bytes=" + std::to_string(tamanho()) + " HTTP/1.1\r\n" + host +
                        conexao + "\r\n");
          break;
        case Tipo::subida: {
          const std::size_t n = tamanho();
          envia(*s, "POST /__up HTTP/1.1\r\n" + host + conexao +
                        "Content-Length: " + std::to_string(n) + "\r\n\r\n");
          envia_zeros(*s, n);
          break;
        }
        case Tipo::blocos: {
          envia(*s,
                "POST /__up HTTP/1.1\r\n" + host + conexao + "Transfer-Encoding: chunked\r\n\r\n");
          for (std::size_t n = tamanho(); n > 0;) {
            const std::size_t k = std::min<std::size_t>(n, 65536);
            char linha[32];
            std::snprintf(linha, sizeof linha, "%zx\r\n", k);
            envia(*s, linha);
            envia_zeros(*s, k);
            envia(*s, "\r\n");
            n -= k;
          }
          envia(*s, "0\r\n\r\n");
          break;
        }
        case Tipo::estado:
          envia(*s, "GET /api/estado HTTP/1.1\r\n" + host + conexao + "\r\n");
          break;
      }
      const int status = le_resposta(*s, sobra);
      if (status != 200) throw Falha("status " + std::to_string(status));
      contas.registra(t, plataforma::monotonico() - t0);
      if (fecha) s.reset();
    } catch (const Falha& e) {
      contas.falhou(std::string(NOMES[static_cast<std::size_t>(t)]) + ": " + e.what());
      s.reset();
    } catch (const std::system_error& e) {
      contas.falhou(std::string(NOMES[static_cast<std::size_t>(t)]) + ": " + e.what());
      s.reset();
    }
  }
}

double percentil(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

void roda(const std::string& comando) {
  if (std::system(comando.c_str()) != 0) throw std::runtime_error("falhou: " + comando);
}

fs::path executavel() {
  if (const char* e = std::getenv("KESTROM_EXECUTAVEL")) return e;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path() /
         "kestrom-server";  // build/obj/bench/ -> build/
}

}  // namespace

int main() {
  try {
    if (::unshare(CLONE_NEWNET) != 0) throw std::runtime_error("unshare: é preciso ser root");
    roda("ip link set lo up");
    ::signal(SIGPIPE, SIG_IGN);
    const fs::path dados = fs::temp_directory_path() / ("kcarga." + std::to_string(::getpid()));
    fs::create_directories(dados);
    const fs::path servidor = executavel();

    const pid_t pid = ::fork();
    if (pid == 0) {
      const int log = ::open((dados / "servidor.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::execl(servidor.c_str(), servidor.c_str(), "--dados", dados.c_str(), "--sem-anuncio",
              "--sem-navegador", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0;; ++i) {
      try {
        Soquete s = Soquete::tcp();
        s.conecta("127.0.0.1", PORTA);
        break;
      } catch (const std::system_error&) {
        if (i == 100) throw std::runtime_error("o servidor não abriu a porta");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    const Amostra antes = amostra(pid);

    Contas contas;
    const double inicio = plataforma::monotonico();
    const double fim = inicio + SEGUNDOS;
    std::atomic<bool> acabou{false};
    Amostra pico;
    std::thread vigia([&] {
      while (!acabou) {
        const Amostra a = amostra(pid);
        pico.threads = std::max(pico.threads, a.threads);
        pico.rss_kb = std::max(pico.rss_kb, a.rss_kb);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
    std::vector<std::thread> clientes;
    for (int i = 0; i < CONEXOES; ++i) clientes.emplace_back(cliente, i + 1, fim, std::ref(contas));
    for (auto& c : clientes) c.join();
    const double duracao = plataforma::monotonico() - inicio;
    acabou = true;
    vigia.join();
    // The server's connection threads end when their clients have gone.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const Amostra depois = amostra(pid);
    ::kill(pid, SIGINT);
    ::waitpid(pid, nullptr, 0);
    fs::remove_all(dados);

    long pedidos = 0, falhas = 0;
    for (const auto& t : contas.tempos) pedidos += static_cast<long>(t.size());
    for (const auto& [_, n] : contas.falhas) falhas += n;
    std::printf(
        "carga: %d conexões por %.0f s: %ld pedidos atendidos, %ld falhas, %ld conexões abertas\n",
        CONEXOES, duracao, pedidos, falhas, contas.conexoes);
    for (const auto& [tipo, n] : contas.falhas) std::printf("  falha %s: %ld\n", tipo.c_str(), n);
    std::printf("  conexões que levaram mais de %.1f s: %ld (a mais lenta: %.3f s)\n",
                CONEXAO_LENTA, contas.lentas, contas.pior_conexao);
    std::printf("  %-24s %8s %10s %10s %10s %10s\n", "tempo por pedido", "pedidos", "p50 ms",
                "p90 ms", "p99 ms", "máx ms");
    for (std::size_t i = 0; i < contas.tempos.size(); ++i) {
      auto& v = contas.tempos[i];
      const double maximo = v.empty() ? 0 : *std::max_element(v.begin(), v.end());
      std::printf("  %-24s %8zu %10.2f %10.2f %10.2f %10.2f\n", NOMES[i], v.size(),
                  1e3 * percentil(v, 0.5), 1e3 * percentil(v, 0.9), 1e3 * percentil(v, 0.99),
                  1e3 * maximo);
    }
    std::printf(
        "  servidor: threads %ld antes, %ld no pico, %ld depois; VmRSS %ld kB antes, %ld kB no "
        "pico, %ld kB depois\n",
        antes.threads, pico.threads, depois.threads, antes.rss_kb, pico.rss_kb, depois.rss_kb);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "carga: %s\n", e.what());
    return 1;
  }
}
