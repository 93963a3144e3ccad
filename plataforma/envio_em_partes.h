// A gather write that the system may take in part: which pieces go in the
// next call, and the step past the bytes that went. Bookkeeping only, so the
// socket of each system keeps just its own call.
#pragma once

#include <cstddef>
#include <span>

namespace plataforma {

class EnvioEmPartes {
 public:
  // Per call; far below every system's limit (IOV_MAX, WSASend's).
  static constexpr std::size_t MAX_PECAS = 16;
  using Pecas = std::span<const std::byte>[MAX_PECAS];

  explicit EnvioEmPartes(std::span<const std::span<const std::byte>> partes) noexcept
      : _partes(partes) {}

  bool acabou() const noexcept { return _partes.empty(); }

  // Fills `pecas` with what is left of the first part and the whole parts
  // after it, at most MAX_PECAS; gives how many.
  std::size_t proximas(Pecas& pecas) const noexcept;

  // The call took `n` bytes of those pieces.
  void foram(std::size_t n) noexcept;

 private:
  std::span<const std::span<const std::byte>> _partes;
  std::size_t _enviado = 0;  // of _partes.front()
};

}  // namespace plataforma
