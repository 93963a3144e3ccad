// A TURN client for tests, built on our codec: it sends requests signed with
// the relay's long-term credential and reads raw answers, so that tests can
// reach the table rows that no real client sends. Real clients are the
// peer tests' business.
#pragma once

#include <optional>
#include <string>

#include "plataforma/soquete.h"
#include "servidor/canais/stun.h"

namespace teste {

class ClienteTurn {
 public:
  // A UDP socket on `ip_local` (port chosen by the system), talking to
  // `servidor`. Opened in the calling thread's network namespace.
  ClienteTurn(const std::string& ip_local, plataforma::Transporte servidor, std::string senha);

  // Sends an unsigned Allocate to learn the nonce from the challenge.
  void aprende_nonce();
  void usa_nonce(std::string nonce) { _credencial.nonce = std::move(nonce); }
  const canais::Credencial& credencial() const { return _credencial; }

  // A request of `metodo` with `campos`, followed by USERNAME, REALM, NONCE
  // and MESSAGE-INTEGRITY when `assinado`; returns the answer with the same
  // transaction ID (fails the test after 2 s).
  canais::Bytes pede(std::uint16_t metodo, canais::Campos campos, bool assinado = true,
                     std::optional<canais::Transacao> tid = std::nullopt);
  // The relayed address of a new allocation; fails the test otherwise.
  plataforma::Transporte aloca();

  void envia(canais::Vista bytes);
  void envia_indicacao(const plataforma::Transporte& par, canais::Vista dados);
  // The next datagram, or nothing within `segundos`.
  std::optional<canais::Bytes> recebe(double segundos = 2.0);
  // Waits until the relay has handled everything this client sent before,
  // by a Binding round trip; datagrams that arrive meanwhile are dropped.
  void sincroniza();

  plataforma::Transporte local() const { return _soquete.local(); }

 private:
  plataforma::Soquete _soquete;
  plataforma::Transporte _servidor;
  canais::Credencial _credencial;
};

// The message in `d`, failing the test when `d` is not one. It points into
// `d`, so `d` must outlive it.
canais::Mensagem mensagem(const canais::Bytes&&) = delete;
canais::Mensagem mensagem(const canais::Bytes& d);
// The attribute's value, or empty.
canais::Bytes valor(const canais::Mensagem& m, std::uint16_t tipo);
// ERROR-CODE as a number, 0 without one.
int codigo_de_erro(const canais::Mensagem& m);

}  // namespace teste
