#include "servidor/qr/qr.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "servidor/qr/qr_mascara.h"
#include "servidor/qr/qr_versoes.h"
#include "servidor/qr/reed_solomon.h"

namespace qr {
namespace {

using qr::lado_da_versao;

constexpr unsigned MODO_BYTES = 0b0100;
constexpr int BITS_DO_MODO = 4;
constexpr int BITS_DO_TERMINADOR = 4;
constexpr std::uint8_t PREENCHIMENTO[2] = {0xEC, 0x11};  // pad codewords, alternating

// Format information: 2 bits of level and 3 of mask in a BCH(15,5) code,
// XORed with a fixed pattern so that it is never all light.
constexpr unsigned GERADOR_DO_FORMATO = 0x537;  // x^10 + x^8 + x^5 + x^4 + x^2 + x + 1
constexpr int GRAU_DO_FORMATO = 10;
constexpr unsigned MASCARA_DO_FORMATO = 0x5412;
// Version information (version 7 on): 6 bits of version in a BCH(18,6) code.
constexpr unsigned GERADOR_DA_VERSAO = 0x1F25;  // x^12 + x^11 + x^10 + x^9 + x^8 + x^5 + x^2 + 1
constexpr int GRAU_DA_VERSAO = 12;
constexpr int VERSAO_COM_INFORMACAO = 7;
constexpr int TEMPORIZACAO = 6;  // the row and the column of the timing patterns

int bits_da_contagem(int versao) { return versao <= 9 ? 8 : 16; }

// The level as the format information writes it.
unsigned bits_do_nivel(Nivel nivel) {
  switch (nivel) {
    case Nivel::M:
      return 0b00;
    case Nivel::Q:
      return 0b11;
    default:
      return 0b10;
  }
}

bool cabe(std::size_t bytes, int versao, Nivel nivel) {
  const std::size_t bits = BITS_DO_MODO + bits_da_contagem(versao) + 8 * bytes;
  return bits <= 8 * static_cast<std::size_t>(qr::palavras_de_dados(versao, nivel));
}

// The value followed by the remainder of value * x^grau divided by `gerador`.
unsigned com_bch(unsigned valor, unsigned gerador, int grau) {
  unsigned resto = valor;
  for (int i = 0; i < grau; ++i) resto = (resto << 1) ^ ((resto >> (grau - 1)) * gerador);
  return valor << grau | resto;
}

class Bits {
 public:
  void poe(unsigned valor, int quantos) {
    for (int i = quantos - 1; i >= 0; --i) {
      if (_usados % 8 == 0) bytes.push_back(0);
      if ((valor >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(0x80u >> (_usados % 8));
      ++_usados;
    }
  }
  int usados() const { return _usados; }
  std::vector<std::uint8_t> bytes;  // the last one zero-filled

 private:
  int _usados = 0;
};

// The data codewords: mode, count, the bytes, the terminator (cut short when
// the capacity ends first), zero bits to the byte, then pad codewords.
std::vector<std::uint8_t> sequencia_de_dados(std::string_view texto, int versao, Nivel nivel) {
  const int capacidade = qr::palavras_de_dados(versao, nivel);
  Bits b;
  b.poe(MODO_BYTES, BITS_DO_MODO);
  b.poe(static_cast<unsigned>(texto.size()), bits_da_contagem(versao));
  for (const char c : texto) b.poe(static_cast<unsigned char>(c), 8);
  b.poe(0, std::min(BITS_DO_TERMINADOR, capacidade * 8 - b.usados()));
  for (std::size_t i = 0; b.bytes.size() < static_cast<std::size_t>(capacidade); ++i) {
    b.bytes.push_back(PREENCHIMENTO[i % 2]);
  }
  return b.bytes;
}

// The final sequence: the data split into blocks (the short ones first, the
// long ones one codeword longer), each given its error correction, then the
// data codewords taken column by column across the blocks, then the error
// correction codewords the same way.
std::vector<std::uint8_t> entrelaca(const std::vector<std::uint8_t>& dados, int versao,
                                    Nivel nivel) {
  const qr::Blocos b = qr::blocos_de(versao, nivel);
  const int total = qr::modulos_de_dados(versao) / 8;
  const int curtos = b.quantos - total % b.quantos;
  const std::size_t dados_do_curto =
      static_cast<std::size_t>(total / b.quantos - b.correcao_por_bloco);

  std::vector<std::span<const std::uint8_t>> blocos;
  std::vector<std::vector<std::uint8_t>> correcoes;
  std::size_t inicio = 0;
  for (int i = 0; i < b.quantos; ++i) {
    const std::size_t n = dados_do_curto + (i >= curtos ? 1 : 0);
    blocos.push_back(std::span(dados).subspan(inicio, n));
    correcoes.push_back(correcao_reed_solomon(blocos.back(), b.correcao_por_bloco));
    inicio += n;
  }
  std::vector<std::uint8_t> saida;
  saida.reserve(static_cast<std::size_t>(total));
  for (std::size_t coluna = 0; coluna <= dados_do_curto; ++coluna) {
    for (const auto& bloco : blocos) {
      if (coluna < bloco.size()) saida.push_back(bloco[coluna]);
    }
  }
  for (std::size_t coluna = 0; coluna < static_cast<std::size_t>(b.correcao_por_bloco); ++coluna) {
    for (const auto& c : correcoes) saida.push_back(c[coluna]);
  }
  return saida;
}

// A symbol being drawn: its modules and which of them belong to the function
// patterns (finders, separators, timing, alignment, format and version), which
// no data and no mask may touch.
class Grade {
 public:
  const int lado;
  std::vector<std::uint8_t> modulos;

  explicit Grade(int versao)
      : lado(lado_da_versao(versao)),
        modulos(static_cast<std::size_t>(lado * lado), 0),
        _funcao(modulos.size(), 0) {
    for (int i = 0; i < lado; ++i) {
      poe_funcao(TEMPORIZACAO, i, i % 2 == 0);
      poe_funcao(i, TEMPORIZACAO, i % 2 == 0);
    }
    poe_localizador(3, 3);
    poe_localizador(3, lado - 4);
    poe_localizador(lado - 4, 3);
    const std::vector<int> centros = qr::centros_de_alinhamento(versao);
    const std::size_t n = centros.size();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        const bool sob_localizador =
            (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
        if (!sob_localizador) poe_alinhamento(centros[i], centros[j]);
      }
    }
    poe_formato(Nivel::M, 0);  // reserves the area; the real bits come with the mask
    if (versao >= VERSAO_COM_INFORMACAO) poe_versao(versao);
  }

  bool funcao(int linha, int coluna) const { return _funcao[indice(linha, coluna)] != 0; }
  std::uint8_t& em(int linha, int coluna) { return modulos[indice(linha, coluna)]; }

  // Codewords bit by bit, most significant first, up and down two columns
  // at a time from the right edge, stepping over the vertical timing line.
  void poe_palavras(const std::vector<std::uint8_t>& palavras) {
    const std::size_t bits = palavras.size() * 8;
    std::size_t i = 0;
    for (int direita = lado - 1; direita >= 1; direita -= 2) {
      if (direita == TEMPORIZACAO) direita = TEMPORIZACAO - 1;
      const bool subindo = ((direita + 1) & 2) == 0;
      for (int passo = 0; passo < lado; ++passo) {
        const int linha = subindo ? lado - 1 - passo : passo;
        for (int coluna = direita; coluna > direita - 2; --coluna) {
          if (funcao(linha, coluna) || i >= bits) continue;  // past the end: remainder bits, 0
          em(linha, coluna) = (palavras[i / 8] >> (7 - i % 8)) & 1u;
          ++i;
        }
      }
    }
  }

  void aplica_mascara(int mascara) {
    for (int linha = 0; linha < lado; ++linha) {
      for (int coluna = 0; coluna < lado; ++coluna) {
        if (!funcao(linha, coluna) && qr::inverte(mascara, linha, coluna)) em(linha, coluna) ^= 1;
      }
    }
  }

  // Both copies of the format information, bit 0 the least significant.
  void poe_formato(Nivel nivel, int mascara) {
    const unsigned bits = com_bch(bits_do_nivel(nivel) << 3 | static_cast<unsigned>(mascara),
                                  GERADOR_DO_FORMATO, GRAU_DO_FORMATO) ^
                          MASCARA_DO_FORMATO;
    const auto bit = [bits](int i) { return ((bits >> i) & 1u) != 0; };
    // Around the top-left finder, skipping the timing lines.
    for (int i = 0; i <= 5; ++i) poe_funcao(i, 8, bit(i));
    poe_funcao(7, 8, bit(6));
    poe_funcao(8, 8, bit(7));
    poe_funcao(8, 7, bit(8));
    for (int i = 9; i < 15; ++i) poe_funcao(8, 14 - i, bit(i));
    // Under the top-right finder and beside the bottom-left one.
    for (int i = 0; i < 8; ++i) poe_funcao(8, lado - 1 - i, bit(i));
    for (int i = 8; i < 15; ++i) poe_funcao(lado - 15 + i, 8, bit(i));
    poe_funcao(lado - 8, 8, true);  // the dark module, always there
  }

 private:
  std::size_t indice(int linha, int coluna) const {
    return static_cast<std::size_t>(linha * lado + coluna);
  }

  void poe_funcao(int linha, int coluna, bool escuro) {
    modulos[indice(linha, coluna)] = escuro ? 1 : 0;
    _funcao[indice(linha, coluna)] = 1;
  }

  // The 7x7 finder and its light separator, clipped at the symbol's edges.
  void poe_localizador(int centro_l, int centro_c) {
    for (int dl = -4; dl <= 4; ++dl) {
      for (int dc = -4; dc <= 4; ++dc) {
        const int l = centro_l + dl;
        const int c = centro_c + dc;
        if (l < 0 || l >= lado || c < 0 || c >= lado) continue;
        const int anel = std::max(std::abs(dl), std::abs(dc));
        poe_funcao(l, c, anel != 2 && anel != 4);
      }
    }
  }

  void poe_alinhamento(int centro_l, int centro_c) {
    for (int dl = -2; dl <= 2; ++dl) {
      for (int dc = -2; dc <= 2; ++dc) {
        poe_funcao(centro_l + dl, centro_c + dc, std::max(std::abs(dl), std::abs(dc)) != 1);
      }
    }
  }

  // Two 6x3 copies, above the bottom-left finder and left of the top-right.
  void poe_versao(int versao) {
    const unsigned bits = com_bch(static_cast<unsigned>(versao), GERADOR_DA_VERSAO, GRAU_DA_VERSAO);
    for (int i = 0; i < 18; ++i) {
      const bool escuro = ((bits >> i) & 1u) != 0;
      const int perto = i / 3;
      const int longe = lado - 11 + i % 3;
      poe_funcao(perto, longe, escuro);
      poe_funcao(longe, perto, escuro);
    }
  }

  std::vector<std::uint8_t> _funcao;
};

Grade sem_mascara(std::string_view texto, int versao, Nivel nivel) {
  Grade g(versao);
  g.poe_palavras(entrelaca(sequencia_de_dados(texto, versao, nivel), versao, nivel));
  return g;
}

// The unmasked grid stays as it is, so that all eight masks start from it.
Grade com_mascara(Grade g, Nivel nivel, int mascara) {
  g.aplica_mascara(mascara);
  g.poe_formato(nivel, mascara);
  return g;
}

}  // namespace

SimboloQr::SimboloQr(int versao, Nivel nivel, int mascara, std::vector<std::uint8_t> modulos)
    : _versao(versao),
      _nivel(nivel),
      _mascara(mascara),
      _lado(lado_da_versao(versao)),
      _modulos(std::move(modulos)) {
  if (_modulos.size() != static_cast<std::size_t>(_lado * _lado)) {
    throw std::invalid_argument("módulos não formam o quadrado da versão");
  }
}

SimboloQr codifica_qr(std::string_view texto) {
  int versao = VERSAO_MINIMA;
  while (!cabe(texto.size(), versao, Nivel::M)) {
    if (++versao > VERSAO_MAXIMA) throw std::length_error("texto longo demais para um QR Code");
  }
  Nivel nivel = Nivel::M;
  for (const Nivel maior : {Nivel::Q, Nivel::H}) {
    if (!cabe(texto.size(), versao, maior)) break;
    nivel = maior;
  }
  const Grade base = sem_mascara(texto, versao, nivel);
  int melhor = 0;
  long menor = std::numeric_limits<long>::max();
  for (int mascara = 0; mascara < MASCARAS; ++mascara) {
    const Grade g = com_mascara(base, nivel, mascara);
    if (const long p = qr::penalidade(g.modulos, g.lado); p < menor) {
      menor = p;
      melhor = mascara;
    }
  }
  return SimboloQr(versao, nivel, melhor, com_mascara(base, nivel, melhor).modulos);
}

SimboloQr monta_qr(std::string_view texto, int versao, Nivel nivel, int mascara) {
  if (versao < VERSAO_MINIMA || versao > VERSAO_MAXIMA || mascara < 0 || mascara >= MASCARAS) {
    throw std::invalid_argument("versão ou máscara fora do intervalo");
  }
  if (!cabe(texto.size(), versao, nivel)) throw std::invalid_argument("o texto não cabe na versão");
  return SimboloQr(versao, nivel, mascara,
                   com_mascara(sem_mascara(texto, versao, nivel), nivel, mascara).modulos);
}

}  // namespace qr
