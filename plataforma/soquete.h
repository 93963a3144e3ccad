// IPv4 sockets. `Soquete` owns one socket and closes it when destroyed;
// closing twice is harmless. Every failure throws std::system_error with the
// system's own text, except where a result says otherwise.
//
// A Soquete is used by one thread at a time, except that `fecha`,
// `desliga_escrita` and `desliga` may come from another thread to wake a
// blocked call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "plataforma/transporte.h"

namespace plataforma {

#ifdef _WIN32
using Descritor = std::uintptr_t;
#else
using Descritor = int;
#endif

// A datagram's sender in numbers (host byte order): answering it needs no
// text conversion and no allocation.
struct Remetente {
  std::uint32_t ip = 0;
  std::uint16_t porta = 0;
  bool operator==(const Remetente&) const = default;
};

// What a datagram receive on the hot path gave: the datagram's size, or an
// error (std::errc::operation_would_block when nothing was waiting).
struct Recebido {
  std::size_t tamanho = 0;
  std::error_code erro;
};

// The longest queue of connections waiting for accept that the system
// grants (SOMAXCONN): a burst larger than a short queue loses its SYNs, and
// those clients wait a second or more for the retry.
extern const int FILA_MAXIMA;

class Soquete {
 public:
  Soquete() = default;
  ~Soquete();
  Soquete(Soquete&& outro) noexcept;
  Soquete& operator=(Soquete&& outro) noexcept;
  Soquete(const Soquete&) = delete;
  Soquete& operator=(const Soquete&) = delete;

  static Soquete tcp();
  static Soquete udp();

  bool aberto() const { return _fd != FECHADO; }
  Descritor descritor() const { return _fd; }
  void fecha() noexcept;

  // Before `liga`: the port binds again at once while its earlier
  // connections are still closing, but never while another socket uses it.
  // SO_REUSEADDR on POSIX; nothing on Windows, where a listener binds over
  // closing connections anyway and SO_REUSEADDR would share a port in use.
  void reutiliza_endereco();
  // SO_RCVBUF: asks for a receive buffer of `bytes` and returns the size in
  // force as the system reports it, which may differ (Linux caps the request
  // at net.core.rmem_max and reports twice what it grants).
  std::size_t buffer_de_recepcao(std::size_t bytes);
  void permite_difusao();  // SO_BROADCAST
  void liga(const std::string& ip, std::uint16_t porta);
  void escuta(int fila);
  // The next connection, or nothing if none arrived within `segundos`.
  std::optional<Soquete> aceita(double segundos, Transporte* par = nullptr);
  void conecta(const std::string& ip, std::uint16_t porta);
  // For every later send and receive (both, or one direction): a call that
  // moves no byte for that long fails with an error that tempo_esgotado
  // recognises. A limit is at least a millisecond: zero would mean none.
  void tempo_limite(double segundos);
  void tempo_limite_de_recepcao(double segundos);
  void tempo_limite_de_envio(double segundos);
  // Every later call returns at once, failing where it would have waited.
  void sem_espera();
  // TCP_NODELAY: a header block and the body written after it leave at once
  // instead of waiting for the peer's delayed acknowledgement.
  void sem_atraso();

  // Stream: `recebe` returns 0 at the end of the stream.
  std::size_t recebe(std::span<std::byte> destino);
  // Reads and drops up to `n` bytes, without copying them where the system
  // can (Linux); returns how many, 0 at the end of the stream.
  std::size_t descarta(std::size_t n);
  void envia_tudo(std::span<const std::byte> dados);
  // The parts one after the other, in as few system calls as it allows.
  void envia_tudo(std::span<const std::span<const std::byte>> partes);
  void desliga_escrita() noexcept;
  // Both directions: a receive blocked on Linux returns the end of the
  // stream at once; on Windows the peer is told the end and the receive
  // ends with its answer or its time limit.
  void desliga() noexcept;

  // Datagrams. `recebe_de` gives nothing when no datagram is waiting.
  std::optional<std::size_t> recebe_de(std::span<std::byte> destino, Transporte& origem);
  void envia_para(std::span<const std::byte> dados, const Transporte& destino);

  // The same on the hot path of the datagram services: errors are values and
  // nothing throws. `recebe_datagrama` never waits; a datagram longer than
  // `destino` comes truncated.
  Recebido recebe_datagrama(std::span<std::byte> destino, Remetente& origem) noexcept;
  std::error_code envia_datagrama(std::span<const std::byte> dados,
                                  const Remetente& destino) noexcept;

  Transporte local() const;

 private:
#ifdef _WIN32
  static constexpr Descritor FECHADO = ~Descritor{0};
#else
  static constexpr Descritor FECHADO = -1;
#endif
  explicit Soquete(Descritor fd) : _fd(fd) {}
  Descritor _fd = FECHADO;
};

// The positions in `soquetes` of those with data waiting, after waiting at
// most `segundos` for the first one.
std::vector<std::size_t> prontos_para_ler(std::span<const Soquete* const> soquetes,
                                          double segundos);

// Bytes of a text, for the send calls.
inline std::span<const std::byte> bytes_de(std::string_view texto) {
  return std::as_bytes(std::span<const char>(texto.data(), texto.size()));
}

}  // namespace plataforma
