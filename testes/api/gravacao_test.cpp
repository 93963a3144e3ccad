#include "servidor/api/gravacao.h"

#include <gtest/gtest.h>

namespace servidor {
namespace {

// A full stick and a stick that takes no writes call for different remedies.
TEST(Gravacao, CadaCausaComSuaFrase) {
  const std::string so_leitura =
      "a pasta do servidor não aceita gravação (pendrive só de leitura ou protegido): as medidas "
      "valem só até desligar o servidor";
  const std::string cheio =
      "o pendrive (ou o disco) do servidor está cheio: as medidas valem só até desligar o servidor";
  const struct {
    std::error_code erro;
    std::string guardar;
    std::string porque_nao_apagou;
  } casos[] = {
      {std::make_error_code(std::errc::no_space_on_device), cheio, "ele está cheio"},
      {std::make_error_code(std::errc::read_only_file_system), so_leitura,
       "ele não aceita gravação"},
      {std::make_error_code(std::errc::permission_denied), so_leitura, "ele não aceita gravação"},
      {{}, so_leitura, "ele não aceita gravação"},  // the start-up's probe refused the folder
  };
  for (const auto& c : casos) {
    EXPECT_EQ(falha_de_gravacao(c.erro, "as medidas"), c.guardar) << c.erro.message();
    EXPECT_EQ(falha_ao_apagar(c.erro),
              "não consegui apagar as medidas do pendrive (" + c.porque_nao_apagou +
                  "): elas saíram da lista agora, mas voltam quando o servidor abrir de novo");
  }
  const std::string outra =
      falha_de_gravacao(std::make_error_code(std::errc::io_error), "as notas");
  EXPECT_EQ(outra.substr(0, 34), "não consegui gravar no pendrive (");
  EXPECT_NE(outra.find("): as notas valem só até desligar o servidor"), std::string::npos);
}

}  // namespace
}  // namespace servidor
