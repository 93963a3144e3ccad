// Our QR Code encoder held against Debian's qrcodegen (same modules for the
// same text, version, level and mask) and read back by zbarimg.
#include "servidor/qr/qr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <qrcodegen.hpp>
#include <random>

#include "apoio/rede_de_teste.h"
#include "servidor/qr/qr_svg.h"
#include "servidor/rede/endereco.h"

namespace qr {
namespace {

using Referencia = qrcodegen::QrCode;

Referencia::Ecc ecc_de(Nivel n) {
  switch (n) {
    case Nivel::M:
      return Referencia::Ecc::MEDIUM;
    case Nivel::Q:
      return Referencia::Ecc::QUARTILE;
    default:
      return Referencia::Ecc::HIGH;
  }
}

std::vector<qrcodegen::QrSegment> segmento(std::string_view texto) {
  return {qrcodegen::QrSegment::makeBytes(std::vector<std::uint8_t>(texto.begin(), texto.end()))};
}

Referencia referencia(std::string_view texto, int versao, Nivel nivel, int mascara) {
  return Referencia::encodeSegments(segmento(texto), ecc_de(nivel), versao, versao, mascara, false);
}

// Reports the first module that differs, if any.
::testing::AssertionResult mesmos_modulos(const SimboloQr& nosso, const Referencia& dele) {
  if (nosso.lado() != dele.getSize()) {
    return ::testing::AssertionFailure() << "lado " << nosso.lado() << " != " << dele.getSize();
  }
  for (int l = 0; l < nosso.lado(); ++l) {
    for (int c = 0; c < nosso.lado(); ++c) {
      if (nosso.escuro(l, c) != dele.getModule(c, l)) {
        return ::testing::AssertionFailure() << "módulo (linha " << l << ", coluna " << c << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// 40 characters, 63 bytes of UTF-8: the longest name the configuration lets
// through, every byte of it percent-encoded, so the longest code there is.
const std::string NOME_MAIS_LONGO = "ÁÉÍÓÚ & ÀÂÊÔ + ÃÕÇ = áéíóú: àâêô? ãõ/#%!";

struct Codigo {
  const char* caso;
  std::string texto;
};

std::vector<Codigo> codigos_de_servidor() {
  return {
      {"curto", rede::texto_do_codigo("10.0.0.5", 8787, 9000, "PC")},
      {"exemplo", rede::texto_do_codigo("192.168.0.20", 8787, 9000, "Sala de estar")},
      {"acentos", rede::texto_do_codigo("192.168.1.7", 8787, 9000, "Escritório da Conceição")},
      {"mais_longo", rede::texto_do_codigo("192.168.100.200", 65535, 65534, NOME_MAIS_LONGO)},
  };
}

TEST(Qr, NomeMaisLongoEstaNoLimiteDaConfiguracao) {
  EXPECT_EQ(NOME_MAIS_LONGO.size(), 63u);
  std::size_t caracteres = 0;
  for (const char c : NOME_MAIS_LONGO) caracteres += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  EXPECT_EQ(caracteres, 40u);
  EXPECT_EQ(codigos_de_servidor().back().texto.size(), 244u);
}

TEST(Qr, ExemploDaSalaDeEstarNaVersao5) {
  const std::string texto = rede::texto_do_codigo("192.168.0.20", 8787, 9000, "Sala de estar");
  ASSERT_EQ(texto.size(), 67u);
  const SimboloQr s = codifica_qr(texto);
  EXPECT_EQ(s.versao(), 5);
  EXPECT_EQ(s.nivel(), Nivel::M);
  EXPECT_EQ(s.lado(), 37);

  const std::string svg = qr_svg(texto);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"246\" height=\"246\"", 0),
            0u);
  EXPECT_EQ(svg.back(), '\n');
  EXPECT_EQ(svg.find("<?xml"), std::string::npos);
}

// The choice of version, level and mask, and every module, as the reference
// makes them with the same rules (smallest version at M, level raised while
// it fits, mask by penalty).
TEST(Qr, CodigosDeServidorComoAReferencia) {
  for (const Codigo& c : codigos_de_servidor()) {
    SCOPED_TRACE(c.caso);
    const SimboloQr nosso = codifica_qr(c.texto);
    const Referencia dele = Referencia::encodeSegments(segmento(c.texto), Referencia::Ecc::MEDIUM);
    EXPECT_EQ(nosso.versao(), dele.getVersion());
    EXPECT_EQ(ecc_de(nosso.nivel()), dele.getErrorCorrectionLevel());
    EXPECT_EQ(nosso.mascara(), dele.getMask());
    EXPECT_TRUE(mesmos_modulos(nosso, dele));

    for (int mascara = 0; mascara < MASCARAS; ++mascara) {
      SCOPED_TRACE(mascara);
      EXPECT_TRUE(mesmos_modulos(monta_qr(c.texto, nosso.versao(), nosso.nivel(), mascara),
                                 referencia(c.texto, nosso.versao(), nosso.nivel(), mascara)));
    }
  }
}

// Every version and level filled to the last byte it holds: the capacity,
// block and alignment tables of all forty versions, and the version
// information from 7 on.
TEST(Qr, TodasAsVersoesCheiasComoAReferencia) {
  std::mt19937 gerador(18004);
  for (int versao = VERSAO_MINIMA; versao <= VERSAO_MAXIMA; ++versao) {
    for (const Nivel nivel : {Nivel::M, Nivel::Q, Nivel::H}) {
      SCOPED_TRACE(::testing::Message() << "versão " << versao << " nível " << int(nivel));
      // The most bytes the reference puts in this version, by bisection.
      std::size_t cabe = 0;
      std::size_t nao_cabe = 3000;
      while (nao_cabe - cabe > 1) {
        const std::size_t meio = (cabe + nao_cabe) / 2;
        try {
          referencia(std::string(meio, 'a'), versao, nivel, 0);
          cabe = meio;
        } catch (const qrcodegen::data_too_long&) {
          nao_cabe = meio;
        }
      }
      std::string texto(cabe, '\0');
      for (char& c : texto) c = static_cast<char>(gerador());
      const int mascara = versao % MASCARAS;
      EXPECT_TRUE(mesmos_modulos(monta_qr(texto, versao, nivel, mascara),
                                 referencia(texto, versao, nivel, mascara)));
      EXPECT_THROW(monta_qr(texto + 'x', versao, nivel, mascara), std::invalid_argument);
    }
  }
}

TEST(Qr, TextoQueNaoCabeEmNenhumaVersao) {
  // 2331 bytes is what version 40 holds at level M.
  EXPECT_EQ(codifica_qr(std::string(2331, 'a')).versao(), 40);
  EXPECT_THROW(codifica_qr(std::string(2332, 'a')), std::length_error);
}

// zbarimg, which nobody here wrote, reads our drawing back. The SVG is
// transparent, so it goes onto white, as the panel shows it.
TEST(Qr, ZbarimgLeONossoSvg) {
  const auto pasta =
      std::filesystem::temp_directory_path() / ("kestrom-qr-" + std::to_string(::getpid()));
  std::filesystem::create_directories(pasta);
  for (const Codigo& c : codigos_de_servidor()) {
    SCOPED_TRACE(c.caso);
    const auto svg = pasta / (std::string(c.caso) + ".svg");
    const auto png = pasta / (std::string(c.caso) + ".png");
    std::ofstream(svg, std::ios::binary) << qr_svg(c.texto);
    teste::roda("rsvg-convert -b white -o '" + png.string() + "' '" + svg.string() + "'");
    EXPECT_EQ(teste::roda("{ zbarimg -q --raw '" + png.string() + "' 2>/dev/null; }"),
              c.texto + "\n");
  }
  std::filesystem::remove_all(pasta);
}

}  // namespace
}  // namespace qr
