// Arriving packets through the responder's state machine, with a service
// registered and on the air: it must never fail, everything it sends must
// be a message the wire can hold, and nothing goes to a source off the link
// that wrote to one of our addresses.
//
// The input is a run of steps. Each: one byte of kind, one byte of time
// (tens of milliseconds since the last step), two bytes of length (big
// endian) and the packet. The kind's bits: 1 from port 5353, 2 sent to the
// group, 4 from off the link; 8 a withdrawal, 16 the registration again, 32
// the interfaces changed, instead of a packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "servidor/rede/maquina_mdns.h"

namespace {

const rede::Servico SALA{"Sala", "_kestrom._tcp.local.",          "kestrom-PC.local.", "10.77.0.1",
                         8787,   {"v=1", "eco=9000", "nome=Sala"}};
const plataforma::RedeLocal REDE{"10.77.0.1", 24};

void confere(rede::MaquinaMdns& m, bool de_fora) {
  for (const auto& e : m.tira_envios()) {
    if (de_fora && e.para) std::abort();
    const auto lido = rede::dns::le(rede::dns::escreve(e.mensagem));
    if (!lido) std::abort();
  }
  m.tira_avisos();
}

// The service on the air, made once: each input starts from a copy.
rede::MaquinaMdns no_ar(double& agora) {
  rede::MaquinaMdns m([](double de, double ate) { return (de + ate) / 2; });
  m.interfaces(0, {"10.77.0.1"}, {REDE});
  m.registra(0, 1, SALA);
  for (agora = 0; agora < 3; agora += 0.05) m.avanca(agora);
  confere(m, false);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  static double inicio = 0;
  static const rede::MaquinaMdns pronta = no_ar(inicio);
  rede::MaquinaMdns m = pronta;
  double agora = inicio;

  const auto bytes = std::as_bytes(std::span<const std::uint8_t>(dados, tamanho));
  std::size_t i = 0;
  while (i + 4 <= bytes.size()) {
    const auto tipo = dados[i];
    agora += dados[i + 1] / 100.0;
    const std::size_t n =
        std::min<std::size_t>((dados[i + 2] << 8) | dados[i + 3], bytes.size() - i - 4);
    const auto pacote = bytes.subspan(i + 4, n);
    i += 4 + n;
    const bool de_fora = (tipo & 4) && !(tipo & 2);
    if (tipo & 8) {
      m.retira(agora, (tipo & 1) ? std::optional<int>(1) : std::nullopt);
    } else if (tipo & 16) {
      m.registra(agora, 2, SALA);
    } else if (tipo & 32) {
      m.interfaces(agora,
                   (tipo & 1) ? std::vector<std::string>{}
                              : std::vector<std::string>{"10.77.0.1", "192.168.5.1"},
                   {REDE, {"192.168.5.1", 24}});
    } else {
      m.recebe(agora, {pacote,
                       {(tipo & 4) ? "10.99.0.20" : "10.77.0.2",
                        static_cast<std::uint16_t>((tipo & 1) ? 5353 : 40000)},
                       "10.77.0.1",
                       (tipo & 2) != 0});
      confere(m, de_fora);
    }
    m.avanca(agora);
    confere(m, false);
  }
  return 0;
}
