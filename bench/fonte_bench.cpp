// The TCP source against iperf3's single stream in the same run, on
// loopback: iperf3 in reverse mode (its server sends, as the source does)
// and the source read by a plain reader with iperf3's block size. Prints
// ours / iperf3.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/servidor_tcp.h"
#include "plataforma/soquete.h"
#include "servidor/canais/fonte.h"

namespace {

constexpr int SEGUNDOS = 3;  // per measurement
constexpr int RODADAS = 5;
constexpr std::size_t LEITURA = 128 * 1024;  // iperf3's TCP block

// Runs the command through the shell and returns its standard output. If popen fails, the loop is
// skipped and the result is empty; otherwise pclose waits for the command to end.
std::string roda(const std::string& comando) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(comando.c_str(), "r"), ::pclose);
  std::string saida;
  char b[4096];
  while (p && !std::feof(p.get())) saida.append(b, std::fread(b, 1, sizeof b, p.get()));
  return saida;
}

// Binding to port 0 makes the kernel pick a free port, which iperf3 needs as a number on its
// command line.
std::uint16_t porta_livre_no_loopback() {
  plataforma::Soquete s = plataforma::Soquete::tcp();
  s.liga("127.0.0.1", 0);
  return s.local().porta;
}

double iperf3_gbits() {
  const std::string porta = std::to_string(porta_livre_no_loopback());
  // With -1 the server leaves after one test, which is what lets the join below return.
  std::thread servidor([&] { roda("iperf3 -s -1 -B 127.0.0.1 -p " + porta + " >/dev/null 2>&1"); });
  std::string saida;
  // The server may not be listening yet, so the client is tried up to 50 times, 100 ms apart,
  // until its JSON carries the received total.
  for (int tentativa = 0; tentativa < 50; ++tentativa) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    saida = roda("iperf3 -c 127.0.0.1 -p " + porta + " -R -J -t " + std::to_string(SEGUNDOS) +
                 " 2>/dev/null");
    if (saida.find("sum_received") != std::string::npos) break;
  }
  servidor.join();
  const auto j = nlohmann::json::parse(saida);
  return j["end"]["sum_received"]["bits_per_second"].get<double>() / 1e9;
}

double fonte_gbits() {
  plataforma::ServidorTcp fonte({"127.0.0.1", 0}, canais::Fonte::trata);
  std::thread laco([&] { fonte.serve(); });
  plataforma::Soquete c = plataforma::Soquete::tcp();
  c.conecta("127.0.0.1", fonte.porta());
  std::vector<std::byte> b(LEITURA);
  std::size_t total = 0;
  const auto inicio = std::chrono::steady_clock::now();
  const auto fim = inicio + std::chrono::seconds(SEGUNDOS);
  while (std::chrono::steady_clock::now() < fim) total += c.recebe(b);
  // The clock is read again because the last recebe can end after `fim`; the bytes are divided by
  // the time really spent.
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  // The client closes first, then the server is told to stop; fecha waits until serve has
  // returned.
  c.fecha();
  fonte.para();
  laco.join();
  fonte.fecha();
  // For example, 7.5e9 bytes in 3 s are 20 Gbit/s.
  return static_cast<double>(total) * 8 / s / 1e9;
}

}  // namespace

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main() {
  std::printf("fonte TCP em 127.0.0.1, um fluxo, %d rodadas alternadas de %d s, medianas\n",
              RODADAS, SEGUNDOS);
  std::vector<double> ref, nosso;
  for (int rodada = 0; rodada < RODADAS; ++rodada) {
    ref.push_back(iperf3_gbits());
    nosso.push_back(fonte_gbits());
  }
  std::printf("iperf3 -R %.2f Gbit/s | Fonte %.2f Gbit/s | razão %.2f x\n", mediana(ref),
              mediana(nosso), mediana(nosso) / mediana(ref));
}
