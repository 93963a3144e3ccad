#include "servidor/http/leitor.h"

#include <algorithm>
#include <cstring>

namespace servidor {
namespace {
constexpr std::size_t TAMANHO_DO_BUFFER = 65536;
}

Leitor::Leitor(Entrada entrada, Descarte descarte)
    : _entrada(std::move(entrada)), _descarte(std::move(descarte)), _buffer(TAMANHO_DO_BUFFER) {}

bool Leitor::_enche() {
  _inicio = 0;
  _fim = _entrada(_buffer);
  return _fim > 0;
}

Leitor::Linha Leitor::le_linha(std::size_t limite, std::string& linha) {
  linha.clear();
  for (;;) {
    if (_inicio == _fim && !_enche()) return linha.empty() ? Linha::fim : Linha::completa;
    const auto* comeco = reinterpret_cast<const char*>(_buffer.data()) + _inicio;
    const std::size_t disponivel = _fim - _inicio;
    const std::size_t cabe = limite + 1 - linha.size();
    const std::size_t olhar = std::min(disponivel, cabe);
    const void* lf = std::memchr(comeco, '\n', olhar);
    const std::size_t n =
        lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - comeco) + 1 : olhar;
    linha.append(comeco, n);
    _inicio += n;
    if (linha.size() > limite) return Linha::longa;
    if (lf) return Linha::completa;
  }
}

std::uint64_t Leitor::descarta(std::uint64_t n) {
  std::uint64_t feito = 0;
  while (feito < n) {
    if (_inicio == _fim && _descarte) {
      // Never more than this body's bytes: the next pipelined request stays.
      const auto pedaco =
          static_cast<std::size_t>(std::min<std::uint64_t>(TAMANHO_DO_BUFFER, n - feito));
      const std::size_t k = _descarte(pedaco);
      if (k == 0) break;
      feito += k;
      continue;
    }
    if (_inicio == _fim && !_enche()) break;
    const std::size_t passo =
        static_cast<std::size_t>(std::min<std::uint64_t>(_fim - _inicio, n - feito));
    _inicio += passo;
    feito += passo;
  }
  return feito;
}

bool Leitor::le_exatos(std::size_t n, std::string& destino) {
  destino.clear();
  while (destino.size() < n) {
    if (_inicio == _fim && !_enche()) return false;
    const std::size_t passo = std::min(_fim - _inicio, n - destino.size());
    destino.append(reinterpret_cast<const char*>(_buffer.data()) + _inicio, passo);
    _inicio += passo;
  }
  return true;
}

}  // namespace servidor
