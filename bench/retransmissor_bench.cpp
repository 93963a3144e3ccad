// The loss relay against coturn's turnserver, in the same run and with the
// same load client: two allocations bound to each other by channels, A
// sending ChannelData to B through the server. For each server: relayed
// packets per second with at most JANELA packets unanswered (a packet not
// seen within 50 ms counts as lost), and the median time from A's send to
// B's receipt with one packet at a time. coturn runs once with one relay
// thread, like ours, and once with its default threads. Prints ours / coturn.
//
// Everything runs inside a network namespace made here, on a private
// address that exists only there; needs root and turnserver (coturn).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/cripto.h"
#include "plataforma/evento.h"
#include "plataforma/relogio.h"
#include "plataforma/soquete.h"
#include "servidor/canais/retransmissor.h"
#include "servidor/canais/stun.h"

namespace {

using namespace canais;
using plataforma::Soquete;
using plataforma::Transporte;

constexpr int RODADAS = 5;
constexpr long PACOTES = 300000;
constexpr std::size_t TAMANHO = 100;  // payload bytes, about a WebRTC loss probe
// The most packets in flight in the throughput phase; it keeps the load client from simply
// flooding the socket buffers.
constexpr long JANELA = 64;
constexpr int SONDAS_DE_LATENCIA = 2000;
constexpr double PRAZO_DE_PERDA = 0.05;
// Both clients can use the same number because a channel belongs to one allocation.
constexpr std::uint16_t CANAL_DE_TESTE = 0x4000;
const std::string IP = "10.62.0.1";

Bytes texto(std::string_view t) { return {t.begin(), t.end()}; }

// Throws on any non-zero status. A command ending in & reports success as soon as the shell has
// launched it, whatever becomes of the program.
void roda(const std::string& comando) {
  if (std::system(comando.c_str()) != 0) throw std::runtime_error("falhou: " + comando);
}

// The namespace lives as long as this object; the calling thread, and every
// thread and process it starts afterwards, are inside it.
class Namespace {
 public:
  Namespace() : _nome("kbench" + std::to_string(::getpid())) {
    roda("ip netns add " + _nome);
    // Both ends of the veth pair are brought up so that v0 has a carrier. Loopback is needed too,
    // because Linux carries traffic to a local address over lo.
    roda("ip netns exec " + _nome +
         " sh -c 'ip link set lo up && "
         "ip link add v0 type veth peer name v1 && ip addr add " +
         IP +
         "/24 dev v0 && "
         "ip link set v0 up && ip link set v1 up'");
    // setns takes a descriptor, not a name; once the thread has joined, the descriptor is no
    // longer needed.
    const int fd = ::open(("/var/run/netns/" + _nome).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) throw std::runtime_error("setns " + _nome);
    ::close(fd);
  }
  // Calls std::system directly, since roda throws and a destructor must not.
  ~Namespace() { std::system(("ip netns del " + _nome + " 2>/dev/null").c_str()); }

 private:
  std::string _nome;
};

// coturn with our credential on its own port, stopped when this goes.
class Coturn {
 public:
  // The process id and the port in the folder name keep the database, pid file and log of each
  // instance apart.
  Coturn(std::uint16_t porta, const std::string& senha, const std::string& extra)
      : _pasta("/tmp/kbench-coturn-" + std::to_string(::getpid()) + "-" + std::to_string(porta)) {
    roda("mkdir -p " + _pasta);
    roda("turnserver -n --listening-ip=" + IP + " --relay-ip=" + IP +
         " --listening-port=" + std::to_string(porta) + " --lt-cred-mech --user=kestrom:" + senha +
         " --realm=kestrom --no-tls --no-dtls --no-cli --userdb=" + _pasta +
         "/turndb --pidfile=" + _pasta + "/pid --log-file=" + _pasta + "/log --simple-log " +
         extra + " >/dev/null 2>&1 &");
  }
  ~Coturn() {
    std::ifstream pid(_pasta + "/pid");
    // Without a readable pid file no signal is sent. The pause gives the server time to leave
    // before its folder is removed.
    if (int n; pid >> n) ::kill(n, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::system(("rm -rf " + _pasta).c_str());
  }

 private:
  std::string _pasta;
};

// A minimal TURN client holding one allocation. aloca must come first, as it fills the credential
// that liga_canal signs with; envia carries channel data after that. The socket is public so that
// mede can wait on it and read from it.
class Cliente {
 public:
  Cliente(Transporte servidor, const std::string& senha)
      : soquete(Soquete::udp()), _servidor(std::move(servidor)), _senha(senha) {
    soquete.liga(IP, 0);
    _credencial.usuario = "kestrom";
  }

  Transporte aloca() {
    {
      // The first Allocate goes unsigned on purpose: the refusal brings the realm and nonce that
      // the signed one needs. 17 is the IP protocol number of UDP.
      const Bytes d = pede(ALLOCATE, {{A_TRANSPORTE, {17, 0, 0, 0}}}, false);
      const Mensagem m = std::get<Mensagem>(analisa(d));
      const Atributo* realm = m.atributo(A_REALM);
      const Atributo* nonce = m.atributo(A_NONCE);
      if (!realm || !nonce) throw std::runtime_error("sem desafio");
      _credencial.realm.assign(realm->valor.begin(), realm->valor.end());
      _credencial.nonce.assign(nonce->valor.begin(), nonce->valor.end());
      // The key is derived from the realm too, so it can only be computed after the challenge has
      // been read.
      _credencial.chave = chave_de(_credencial.usuario, _credencial.realm, _senha);
    }
    const Bytes d = pede(ALLOCATE, {{A_TRANSPORTE, {17, 0, 0, 0}}}, true);
    const Mensagem m = std::get<Mensagem>(analisa(d));
    const Atributo* a = m.atributo(A_RETRANSMITIDO);
    if (m.classe != C_SUCESSO || !a) throw std::runtime_error("Allocate recusado");
    // This is the relayed address, the one the other client must name as its peer.
    return *_le_endereco(a->valor);
  }

  void liga_canal(const Transporte& par) {
    // The channel number goes in the first two bytes, high byte first, followed by two zero bytes:
    // 0x4000 becomes 40 00 00 00.
    const Bytes d = pede(CANAL,
                         {{A_NUMERO_DO_CANAL, {CANAL_DE_TESTE >> 8, CANAL_DE_TESTE & 0xFF, 0, 0}},
                          {A_PAR, _xor_endereco(par.ip, par.porta)}},
                         true);
    if (std::get<Mensagem>(analisa(d)).classe != C_SUCESSO)
      throw std::runtime_error("ChannelBind recusado");
  }

  void envia(Vista dados) { soquete.envia_para(std::as_bytes(dados), _servidor); }

  Soquete soquete;

 private:
  // Sends one request and returns the raw reply whose transaction id matches. `campos` is taken by
  // value because a signed request appends the user, realm and nonce to it; the key is passed to
  // _monta only in that case.
  Bytes pede(std::uint16_t metodo, Campos campos, bool assinado) {
    Transacao tid;
    plataforma::bytes_aleatorios(tid);
    if (assinado) {
      campos.push_back({A_USUARIO, texto(_credencial.usuario)});
      campos.push_back({A_REALM, texto(_credencial.realm)});
      campos.push_back({A_NONCE, texto(_credencial.nonce)});
    }
    const Bytes pedido = _monta(metodo, tid, campos,
                                assinado ? std::optional<Vista>(_credencial.chave) : std::nullopt);
    Bytes b(2048);
    // Up to 10 sends of the same bytes, each with 0.3 s to be answered, so about 3 s before giving
    // up. Keeping the transaction id means that a late answer to an earlier send is still
    // accepted.
    for (int tentativa = 0; tentativa < 10; ++tentativa) {
      envia(pedido);
      const Soquete* const s[] = {&soquete};
      const double fim = plataforma::monotonico() + 0.3;
      // The wait is recomputed from the fixed end, so unrelated datagrams cannot prolong the
      // attempt.
      while (plataforma::monotonico() < fim &&
             !plataforma::prontos_para_ler(s, fim - plataforma::monotonico()).empty()) {
        Transporte origem;
        const auto n = soquete.recebe_de(std::as_writable_bytes(std::span(b)), origem);
        if (!n) continue;
        Bytes d(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(*n));
        const Datagrama r = analisa(d);
        if (const auto* m = std::get_if<Mensagem>(&r); m && m->tid == tid) return d;
      }
    }
    throw std::runtime_error("o servidor não respondeu");
  }

  Transporte _servidor;
  std::string _senha;
  Credencial _credencial;
};

// ChannelData whose payload starts with the send time.
Bytes carga() {
  // The time overwrites the first bytes of the payload; the rest keeps the filler, so the size
  // stays at TAMANHO.
  Bytes d(TAMANHO, 0x5A);
  const double t = plataforma::monotonico();
  std::memcpy(d.data(), &t, sizeof t);  // read back only by this process
  return dados_de_canal(CANAL_DE_TESTE, d);
}

// The send time of one ChannelData that reached B, or a negative number.
double recebe(Soquete& b, Bytes& buffer) {
  Transporte origem;
  const auto n = b.recebe_de(std::as_writable_bytes(std::span(buffer)), origem);
  // Nothing to read gives -1, which is also how the draining loop in mede ends.
  if (!n) return -1;
  const Datagrama r = analisa(Vista(buffer).first(*n));
  const auto* c = std::get_if<DadosDeCanal>(&r);
  // Anything other than channel data, or a payload too short to hold the time, is reported in the
  // same way.
  if (!c || c->dados.size() < sizeof(double)) return -1;
  double t;
  std::memcpy(&t, c->dados.data(), sizeof t);
  return t;
}

// Our relay on its own thread, as the service set runs it.
class NossoEmLinha {
 public:
  explicit NossoEmLinha(std::uint16_t porta)
      : _retransmissor(porta, _parar), _linha([this] { _retransmissor.roda(); }) {}
  ~NossoEmLinha() {
    // Signal, wake, join, close: the relay is closed only once roda has returned.
    _parar.sinaliza();
    _retransmissor.acorda();
    _linha.join();
    _retransmissor.fecha();
  }

 private:
  // Declaration order matters: the event exists before the relay that receives it, and the thread
  // starts last.
  plataforma::Evento _parar;
  Retransmissor _retransmissor;
  std::thread _linha;
};

// perda is a percentage of PACOTES; p50_us covers only the probes that arrived.
struct Medida {
  double pps, perda, p50_us;
};

// Makes two fresh allocations on the given server, then measures in two phases: single packets for
// latency, then a sliding window for throughput. A failed request throws and ends the whole run.
Medida mede(std::uint16_t porta, const std::string& senha) {
  const Transporte servidor{IP, porta};
  Cliente a(servidor, senha), b(servidor, senha);
  const Transporte ra = a.aloca(), rb = b.aloca();
  // Each side binds the other's relayed address. B needs its own binding as well, since without it
  // the server would not deliver A's packets as channel data, the only form recebe accepts.
  a.liga_canal(rb);
  b.liga_canal(ra);
  Bytes buffer(65536);
  const Soquete* const vigiado[] = {&b.soquete};

  std::vector<double> atrasos;
  for (int i = 0; i < SONDAS_DE_LATENCIA; ++i) {
    a.envia(carga());
    // A probe not seen in time leaves no sample, so it does not enter the median.
    if (plataforma::prontos_para_ler(vigiado, PRAZO_DE_PERDA).empty()) continue;
    if (const double t = recebe(b.soquete, buffer); t >= 0)
      atrasos.push_back(plataforma::monotonico() - t);
  }
  // Must precede the median, which indexes the vector. With all 2000 probes answered, the element
  // taken is index 1000.
  if (atrasos.empty()) throw std::runtime_error("nada chegou pelo canal");
  std::nth_element(atrasos.begin(),
                   atrasos.begin() + static_cast<std::ptrdiff_t>(atrasos.size() / 2),
                   atrasos.end());

  // `resolvidos`: packets seen or given up as lost.
  long enviados = 0, chegaram = 0, resolvidos = 0;
  const double inicio = plataforma::monotonico();
  double ultimo = inicio;
  while (resolvidos < PACOTES) {
    // Refills the window: with 64 sent and none resolved it stops, and after 10 arrivals it sends
    // 10 more.
    while (enviados < PACOTES && enviados - resolvidos < JANELA) {
      a.envia(carga());
      ++enviados;
    }
    // 50 ms of silence writes off everything outstanding. With 1000 sent and 990 resolved, the
    // last 10 are given up and the whole window opens again.
    if (plataforma::prontos_para_ler(vigiado, PRAZO_DE_PERDA).empty()) {
      resolvidos = enviados;
      continue;
    }
    // One wake-up may stand for many packets, so the socket is drained before sending again.
    while (recebe(b.soquete, buffer) >= 0) {
      ++chegaram;
      // A packet already given up can still arrive. It counts as received, but the cap keeps
      // `resolvidos` from passing `enviados`, which would widen the window beyond JANELA.
      resolvidos = std::min(resolvidos + 1, enviados);
      ultimo = plataforma::monotonico();
    }
  }
  // The rate runs to the last arrival, so a final silent wait does not lower it. As for loss,
  // 299700 arrivals out of 300000 give 0.1 %.
  return {static_cast<double>(chegaram) / (ultimo - inicio),
          100.0 * static_cast<double>(PACOTES - chegaram) / static_cast<double>(PACOTES),
          atrasos[atrasos.size() / 2] * 1e6};
}

// Sorts its own copy. The vector must not be empty; with five rounds the result is the third
// value.
double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // A machine without root or turnserver skips the bench and returns 0, so this does not count as
  // a failure.
  if (::geteuid() != 0 || std::system("command -v turnserver >/dev/null 2>&1") != 0) {
    std::printf("retransmissor: pulado (precisa de root e do turnserver do coturn)\n");
    return 0;
  }
  try {
    // Declared before every server and socket, so that they are all created inside the namespace;
    // it is also destroyed last.
    Namespace ns;
    constexpr std::uint16_t NOSSA = 3478;
    struct Servidor {
      const char* nome;
      std::uint16_t porta;
      std::vector<Medida> medidas;
    } servidores[] = {{"kestrom", NOSSA, {}}, {"coturn-1", 3479, {}}, {"coturn", 3480, {}}};
    {
      // All three servers stay up through the rounds, but only one is under load at a time. The
      // block stops them before the medians are printed.
      NossoEmLinha nosso(NOSSA);
      Coturn um(3479, TURN_SENHA, "--relay-threads=1");
      Coturn padrao(3480, TURN_SENHA, "");
      // turnserver was launched in the background, so it gets a second to start listening.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      std::printf("retransmissor: %ld pacotes de %zu bytes por canal, janela %ld, %d rodadas\n",
                  PACOTES, TAMANHO, JANELA, RODADAS);
      std::printf("%-9s %10s %7s %8s\n", "servidor", "pps", "perda%", "p50_us");
      // Each round visits every server, so a slow drift of the machine touches all of them.
      for (int r = 0; r < RODADAS; ++r)
        for (Servidor& s : servidores) {
          s.medidas.push_back(mede(s.porta, TURN_SENHA));
          const Medida& m = s.medidas.back();
          std::printf("%-9s %10.0f %7.3f %8.1f\n", s.nome, m.pps, m.perda, m.p50_us);
        }
    }

    // Indices follow `servidores`: 0 is ours, 1 is coturn with one relay thread, 2 is coturn with
    // its defaults. The ratios below rely on this order.
    double pps[3], perda[3], p50[3];
    std::printf("medianas:\n");
    for (int i = 0; i < 3; ++i) {
      std::vector<double> a, b, c;
      for (const Medida& m : servidores[i].medidas) {
        a.push_back(m.pps);
        b.push_back(m.perda);
        c.push_back(m.p50_us);
      }
      pps[i] = mediana(a);
      perda[i] = mediana(b);
      p50[i] = mediana(c);
      std::printf("%-9s %10.0f %7.3f %8.1f\n", servidores[i].nome, pps[i], perda[i], p50[i]);
    }
    std::printf("pps kestrom/coturn-1 %.2f  kestrom/coturn %.2f\n", pps[0] / pps[1],
                pps[0] / pps[2]);
    std::printf("p50 kestrom/coturn-1 %.2f  kestrom/coturn %.2f\n", p50[0] / p50[1],
                p50[0] / p50[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "retransmissor: %s\n", e.what());
    return 1;
  }
  return 0;
}
