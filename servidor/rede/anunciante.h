// The server's announcement on the local network: one DNS-SD service of type
// TIPO with the server's name, its one announced address, its HTTP port and
// the TXT attributes v, eco and nome, kept by the embedded responder. When it
// is off the server runs all the same and is found by searching addresses.
// Also the tray's two texts, built from the announced name and address.
//
// `anuncia` and `retira` run on one thread (start-up, then the main loop).
// The readers may be called from any thread at any time: the registered
// record is replaced whole, so they see the old one, the new one or none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "servidor/rede/mdns.h"

namespace rede {

inline constexpr const char* TIPO = "_kestrom._tcp.local.";

// What the announcer reads from the computer; a test puts its own network here.
struct FontesDaRede {
  std::function<std::optional<std::string>()> endereco_anunciado;
  std::function<std::optional<int>(std::string_view)> cabo_de;  // 1 wired, 0 Wi-Fi
  FonteDeInterfaces interfaces;
};

// The process-wide inventory's: endereco_anunciado, cabo_de and interfaces.
FontesDaRede fontes_do_sistema();

struct TextoDaBandeja {
  std::string nome;
  std::string estado;
  bool operator==(const TextoDaBandeja&) const = default;
};

class Anunciante {
 public:
  // `querido` is false under "--sem-anuncio": the announcer then stays off.
  // Opens nothing yet.
  explicit Anunciante(bool querido, FontesDaRede fontes = fontes_do_sistema());
  ~Anunciante();
  Anunciante(const Anunciante&) = delete;
  Anunciante& operator=(const Anunciante&) = delete;

  // (Re)announces `nome` on the announced address, with the SRV target
  // `host` (the server's host name, ending in ".local."). Blocks while the
  // responder probes and announces. Every outcome is written to the log.
  // No interface to announce on is the waiting state, like no address: the
  // next call tries again. Any other failure switches the announcement off
  // for good, also one after the registration, when a name that had to be
  // defended could not be kept.
  void anuncia(const std::string& nome, std::uint16_t porta_http, std::uint16_t porta_eco,
               const std::string& host);

  // Goodbye for every record, then the responder closes. Never fails.
  void retira();

  bool anunciado() const;
  // The instance name as registered: the configured name, or it with "-2",
  // "-3"... after a conflict, also one met later. None when not announced.
  std::optional<std::string> nome_anunciado() const;
  std::optional<std::string> motivo() const;    // why the announcement is off
  std::optional<std::string> endereco() const;  // chosen by the last announcement

  // "nome": the registered name when announced, else `nome_configurado`;
  // "estado": "Sem rede", or "No ar · <address>" with " · cabo" or " · Wi-Fi"
  // when the link's kind is known. Reads the address afresh.
  TextoDaBandeja texto_da_bandeja(const std::string& nome_configurado) const;

 private:
  void _poe_info(std::shared_ptr<const Servico> info, std::optional<int> id = std::nullopt);
  std::shared_ptr<const Servico> _info_atual() const;
  void _recusa(const std::string& erro);
  void _depois(const Aviso& a);  // on the responder's thread

  FontesDaRede _fontes;
  std::unique_ptr<Respondedor> _zc;  // the announcing thread's own

  mutable std::mutex _trava;  // guards the four below
  std::shared_ptr<const Servico> _info;
  std::optional<int> _id;  // the registration that holds `_info`
  std::optional<std::string> _motivo;
  std::optional<std::string> _endereco;
};

}  // namespace rede
