// QR Code symbols (ISO/IEC 18004, model 2, never Micro QR): one byte-mode
// segment without ECI, versions 1 to 40, error correction levels M, Q and H.
//
// Pure functions over values; thread-safe.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qr {

enum class Nivel { M, Q, H };

constexpr int VERSAO_MINIMA = 1;
constexpr int VERSAO_MAXIMA = 40;
constexpr int MASCARAS = 8;

class SimboloQr {
 public:
  SimboloQr(int versao, Nivel nivel, int mascara, std::vector<std::uint8_t> modulos);

  int versao() const { return _versao; }
  Nivel nivel() const { return _nivel; }
  int mascara() const { return _mascara; }
  int lado() const { return _lado; }  // modules per side
  bool escuro(int linha, int coluna) const {
    return _modulos[static_cast<std::size_t>(linha * _lado + coluna)] != 0;
  }

 private:
  int _versao;
  Nivel _nivel;
  int _mascara;
  int _lado;
  std::vector<std::uint8_t> _modulos;  // row by row, 1 dark
};

// The smallest version that holds the text at level M, the level then raised
// to Q and to H while that version still holds it, and the mask of least
// penalty. Throws std::length_error when not even version 40 holds the text.
SimboloQr codifica_qr(std::string_view texto);

// The symbol with everything chosen by the caller; throws
// std::invalid_argument when the text does not fit or a number is out of range.
SimboloQr monta_qr(std::string_view texto, int versao, Nivel nivel, int mascara);

}  // namespace qr
