// The load client of the relay benchmark: two allocations on one TURN
// server, each bound by a channel to the other, and A sending ChannelData
// to B through the server. The same client drives every server compared.
//
//   carga_turn IP PORTA USUARIO SENHA PACOTES TAMANHO JANELA
//
// Phase 1 (latency): one packet at a time, the median time from A's send to
// B's receipt. Phase 2 (rate): PACOTES packets of TAMANHO bytes with at most
// JANELA unanswered; a packet not seen within 50 ms is counted lost.
// Prints one line: "pps <n> perda <percent> p50_us <n>".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "plataforma/cripto.h"
#include "plataforma/relogio.h"
#include "plataforma/soquete.h"
#include "servidor/canais/stun.h"

namespace {

using namespace canais;
using plataforma::Soquete;
using plataforma::Transporte;

constexpr std::uint16_t CANAL_DE_TESTE = 0x4000;
constexpr double PRAZO_DE_PERDA = 0.05;

Bytes texto(std::string_view t) { return {t.begin(), t.end()}; }

class Cliente {
 public:
  Cliente(const std::string& ip, Transporte servidor, const std::string& usuario,
          const std::string& senha)
      : soquete(Soquete::udp()), _servidor(std::move(servidor)) {
    soquete.liga(ip, 0);
    _credencial = {usuario, "", "", {}};
    _senha = senha;
  }

  Transporte aloca() {
    Bytes d = pede(ALLOCATE, {{A_TRANSPORTE, {17, 0, 0, 0}}}, false);
    {
      const Datagrama r = analisa(d);
      const auto& m = std::get<Mensagem>(r);
      const Atributo* realm = m.atributo(A_REALM);
      const Atributo* nonce = m.atributo(A_NONCE);
      if (!realm || !nonce) throw std::runtime_error("sem desafio");
      _credencial.realm.assign(realm->valor.begin(), realm->valor.end());
      _credencial.nonce.assign(nonce->valor.begin(), nonce->valor.end());
      _credencial.chave = chave_de(_credencial.usuario, _credencial.realm, _senha);
    }
    d = pede(ALLOCATE, {{A_TRANSPORTE, {17, 0, 0, 0}}}, true);
    const Datagrama r = analisa(d);
    const auto& m = std::get<Mensagem>(r);
    const Atributo* a = m.atributo(A_RETRANSMITIDO);
    if (m.classe != C_SUCESSO || !a) throw std::runtime_error("Allocate recusado");
    return *_le_endereco(a->valor);
  }

  void liga_canal(const Transporte& par) {
    const Bytes d = pede(CANAL,
                         {{A_NUMERO_DO_CANAL, {CANAL_DE_TESTE >> 8, CANAL_DE_TESTE & 0xFF, 0, 0}},
                          {A_PAR, _xor_endereco(par.ip, par.porta)}},
                         true);
    const Datagrama r = analisa(d);
    if (std::get<Mensagem>(r).classe != C_SUCESSO) throw std::runtime_error("ChannelBind recusado");
  }

  void envia(Vista dados) { soquete.envia_para(std::as_bytes(dados), _servidor); }

  Soquete soquete;

 private:
  Bytes pede(std::uint16_t metodo, Campos campos, bool assinado) {
    Transacao tid;
    plataforma::bytes_aleatorios(tid);
    if (assinado) {
      campos.push_back({A_USUARIO, texto(_credencial.usuario)});
      campos.push_back({A_REALM, texto(_credencial.realm)});
      campos.push_back({A_NONCE, texto(_credencial.nonce)});
    }
    const Bytes pedido =
        _monta(metodo, tid, campos, assinado ? std::optional<Vista>(_credencial.chave) : std::nullopt);
    Bytes b(2048);
    for (int tentativa = 0; tentativa < 5; ++tentativa) {
      envia(pedido);
      const Soquete* const s[] = {&soquete};
      const double fim = plataforma::monotonico() + 0.5;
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
  Credencial _credencial;
  std::string _senha;
};

// The payload: sequence number and send time, then filler.
Bytes carga(std::uint32_t numero, std::size_t tamanho) {
  Bytes d(std::max<std::size_t>(tamanho, 12), 0x5A);
  const double t = plataforma::monotonico();
  std::memcpy(d.data() + 4, &t, sizeof t);  // read back only by this process
  d[0] = static_cast<std::uint8_t>(numero >> 24);
  d[1] = static_cast<std::uint8_t>(numero >> 16);
  d[2] = static_cast<std::uint8_t>(numero >> 8);
  d[3] = static_cast<std::uint8_t>(numero);
  return dados_de_canal(CANAL_DE_TESTE, d);
}

// One ChannelData that reached B: its send time, or a negative number.
double recebe(Soquete& b, Bytes& buffer) {
  Transporte origem;
  const auto n = b.recebe_de(std::as_writable_bytes(std::span(buffer)), origem);
  if (!n) return -1;
  const Datagrama r = analisa(Vista(buffer).first(*n));
  const auto* c = std::get_if<DadosDeCanal>(&r);
  if (!c || c->dados.size() < 12) return -1;
  double t;
  std::memcpy(&t, c->dados.data() + 4, sizeof t);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "uso: %s IP PORTA USUARIO SENHA PACOTES TAMANHO JANELA\n", argv[0]);
    return 2;
  }
  try {
    const std::string ip = argv[1];
    const Transporte servidor{ip, static_cast<std::uint16_t>(std::stoi(argv[2]))};
    const long pacotes = std::stol(argv[5]);
    const std::size_t tamanho = std::stoul(argv[6]);
    const long janela = std::stol(argv[7]);

    Cliente a(ip, servidor, argv[3], argv[4]), b(ip, servidor, argv[3], argv[4]);
    const Transporte ra = a.aloca(), rb = b.aloca();
    a.liga_canal(rb);
    b.liga_canal(ra);
    Bytes buffer(65536);
    const Soquete* const vigiado[] = {&b.soquete};

    std::vector<double> atrasos;
    for (int i = 0; i < 2000; ++i) {
      a.envia(carga(static_cast<std::uint32_t>(i), tamanho));
      if (plataforma::prontos_para_ler(vigiado, PRAZO_DE_PERDA).empty()) continue;
      const double t = recebe(b.soquete, buffer);
      if (t >= 0) atrasos.push_back(plataforma::monotonico() - t);
    }
    if (atrasos.empty()) throw std::runtime_error("nada chegou pelo canal");
    std::nth_element(atrasos.begin(), atrasos.begin() + atrasos.size() / 2, atrasos.end());
    const double p50 = atrasos[atrasos.size() / 2];

    // `resolvidos` counts packets seen or given up as lost.
    long enviados = 0, chegaram = 0, resolvidos = 0;
    const double inicio = plataforma::monotonico();
    double ultimo = inicio;
    while (resolvidos < pacotes) {
      while (enviados < pacotes && enviados - resolvidos < janela)
        a.envia(carga(static_cast<std::uint32_t>(enviados++), tamanho));
      if (plataforma::prontos_para_ler(vigiado, PRAZO_DE_PERDA).empty()) {
        resolvidos = enviados;
        continue;
      }
      while (recebe(b.soquete, buffer) >= 0) {
        ++chegaram;
        resolvidos = std::min(resolvidos + 1, enviados);
        ultimo = plataforma::monotonico();
      }
    }
    std::printf("pps %.0f perda %.3f p50_us %.1f\n",
                static_cast<double>(chegaram) / (ultimo - inicio),
                100.0 * static_cast<double>(pacotes - chegaram) / static_cast<double>(pacotes),
                p50 * 1e6);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
