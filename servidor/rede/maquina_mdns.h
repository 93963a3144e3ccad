// The mDNS responder's behaviour without its sockets and clock (RFC 6762):
// probing for a service's instance and host names, renaming on conflict,
// announcing, answering queries, defending the names and saying goodbye. It
// is told the time, the interfaces and what arrived, and answers with what
// to send and what became of each registration. The socket loop (mdns.h)
// carries those out.
//
// Not thread-safe: one thread drives it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plataforma/multicast.h"
#include "servidor/rede/zona.h"

namespace rede {

inline constexpr const char* GRUPO_MDNS = "224.0.0.251";
inline constexpr std::uint16_t PORTA_MDNS = 5353;

// A datagram that came in on port 5353.
struct Pacote {
  std::span<const std::byte> bytes;
  plataforma::Transporte origem;
  std::string interface;  // a local address of the interface it came in by
  bool ao_grupo = false;  // sent to the mDNS group, not to one of our addresses
};

// A message to send: to the group by `interface`, or to one asker alone.
struct Envio {
  std::string interface;
  std::optional<plataforma::Transporte> para;  // none: to the group
  dns::Mensagem mensagem;
  bool operator==(const Envio&) const = default;
};

enum class Desfecho {
  REGISTRADO,     // probed and announced; `servico` under its final names
  RECUSADO,       // the name cannot be used, also through a rename
  SEM_INTERFACE,  // no interface to probe on
  RETIRADO,       // withdrawn before its registration was over
  FECHADO,        // the responder closed before its registration was over
};

// What became of a registration. REGISTRADO may come again for the same id
// when the names had to be defended (RFC 6762 section 9) and changed;
// RECUSADO may come after it when no name was left.
struct Aviso {
  int id = 0;
  Desfecho desfecho = Desfecho::REGISTRADO;
  Servico servico;
  std::string motivo;  // for every outcome but REGISTRADO, in words
  bool operator==(const Aviso&) const = default;
};

class MaquinaMdns {
 public:
  // Draws a number in [de, ate): the random waits of RFC 6762.
  using Sorteio = std::function<double(double de, double ate)>;
  explicit MaquinaMdns(Sorteio sorteia);

  // The interfaces served now (one local address each) and every network of
  // the computer, which tells on-link askers from others. A new interface
  // hears every registered service announced again.
  void interfaces(double agora, std::vector<std::string> enderecos,
                  std::vector<plataforma::RedeLocal> redes);

  // Probes for the service's names and announces them; the outcome comes as
  // an Aviso with this id, at once when the names cannot be used or no
  // interface is served.
  void registra(double agora, int id, const Servico& servico);
  // Goodbye (TTL 0) on every interface for the records of `id`, or of every
  // service; a registration not over yet ends RETIRADO.
  void retira(double agora, std::optional<int> id);

  void recebe(double agora, const Pacote& pacote);
  // Carries out what is due by `agora`.
  void avanca(double agora);
  // When `avanca` has something to do next; none while nothing is due.
  std::optional<double> prazo() const;

  std::vector<Envio> tira_envios();
  std::vector<Aviso> tira_avisos();

 private:
  enum class Fase { SONDANDO, ANUNCIANDO, NO_AR };

  struct Entrada {
    int id = 0;
    Servico configurado;
    Servico atual;  // under the names being tried
    std::vector<dns::Registro> registros;
    Fase fase = Fase::SONDANDO;
    int tentativa_da_instancia = 1;
    int tentativa_do_host = 1;
    int enviados = 0;  // probes or announcements of the current phase
    double proximo = 0;
    bool sondou = false;     // announcing after probing: to be told when over
    bool concluido = false;  // told REGISTRADO once
  };

  // A multicast answer waiting for its moment.
  struct Adiada {
    double quando;
    std::string interface;
    dns::Mensagem mensagem;
    double intervalo;  // the least time between two multicasts of a record
  };

  void _trata_resposta(const dns::Mensagem& m, double agora);
  void _trata_consulta(const dns::Mensagem& m, const Pacote& p, double agora);
  void _desempata_sondas(const dns::Mensagem& m, double agora);
  void _sonda_de_novo(Entrada& e, double agora);
  bool _renomeia(Entrada& e, bool instancia, bool host, double agora);
  void _avanca(Entrada& e, double agora);
  bool _tira_recentes(Adiada& a, double agora) const;
  bool _multicast_desde(const dns::Registro& r, const std::string& interface, double desde) const;
  bool _na_rede_local(const std::string& ip) const;
  std::vector<dns::Registro> _zona() const;
  void _multicast(const std::string& interface, const dns::Mensagem& m, double agora);
  void _em_todas(const dns::Mensagem& m, double agora);
  void _avisa(const Entrada& e, Desfecho d, std::string motivo = {});

  Sorteio _sorteia;
  std::list<Entrada> _entradas;
  std::vector<std::string> _interfaces;
  std::vector<plataforma::RedeLocal> _redes;
  std::deque<double> _conflitos;
  std::vector<Adiada> _adiadas;
  std::map<std::string, std::map<std::string, double>> _ultimo_multicast;  // record, interface
  std::vector<Envio> _envios;
  std::vector<Aviso> _avisos;
};

}  // namespace rede
