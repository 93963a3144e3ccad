#include "servidor/config/identidade.h"

#include "plataforma/perene.h"
#include "plataforma/sistema.h"
#include "servidor/config/texto_utf8.h"

namespace servidor {
namespace {

std::string computador_do_sistema() {
  std::string nome = plataforma::nome_do_computador();
  return nome.substr(0, nome.find('.'));
}

}  // namespace

const std::string& COMPUTADOR() {
  static const std::string& computador =
      plataforma::perene<const std::string>(computador_do_sistema());
  return computador;
}

std::string nome_padrao(std::string_view computador) {
  const std::string inteiro = "Kestrom-Server " + std::string(computador);
  // Accented letters take two bytes: without the byte cut, a long accented
  // computer name would give a name that cannot be announced or saved.
  const std::string_view cortado =
      corta_em_bytes(primeiros_caracteres(inteiro, NOME_MAX), ROTULO_MAX);
  return std::string(apara_o_fim(cortado));
}

std::string nome_do_host(std::string_view computador) {
  const std::string rotulo = "kestrom-" + std::string(computador);
  std::string_view cortado = corta_em_bytes(rotulo, ROTULO_MAX);
  while (cortado.ends_with('-')) cortado.remove_suffix(1);
  return std::string(cortado) + ".local.";
}

}  // namespace servidor
