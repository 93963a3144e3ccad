#include "servidor/api/gravacao.h"

#include "plataforma/arquivos.h"
#include "plataforma/erro.h"

namespace servidor {

void grava_inteiro(const std::filesystem::path& arquivo, std::string_view texto) {
  plataforma::cria_pastas(arquivo.parent_path());
  std::filesystem::path novo = arquivo;
  novo += ".novo";
  plataforma::escreve_arquivo(novo, texto);
  plataforma::so_do_dono(novo);  // exFAT keeps no permissions; that is no failure
  plataforma::substitui(novo, arquivo);
}

std::error_code sem_gravar(const std::filesystem::path& pasta) {
  // Less than a page free: nothing that the server keeps would fit.
  constexpr std::uintmax_t QUASE_NADA = 4096;
  std::error_code erro;
  const std::filesystem::space_info s = std::filesystem::space(pasta, erro);
  if (!erro && s.available < QUASE_NADA) return std::make_error_code(std::errc::no_space_on_device);
  return {};
}

namespace {

enum class Causa { cheio, so_leitura, outra };

Causa causa_de(const std::error_code& e) {
  if (!e) return Causa::so_leitura;
  if (e == std::errc::no_space_on_device || e == std::errc::file_too_large) return Causa::cheio;
  if (e == std::errc::read_only_file_system || e == std::errc::permission_denied ||
      e == std::errc::operation_not_permitted)
    return Causa::so_leitura;
  return Causa::outra;
}

}  // namespace

std::string falha_de_gravacao(const std::error_code& erro, std::string_view o_que) {
  const std::string valem = ": " + std::string(o_que) + " valem só até desligar o servidor";
  switch (causa_de(erro)) {
    case Causa::cheio:
      return "o pendrive (ou o disco) do servidor está cheio" + valem;
    case Causa::so_leitura:
      return "a pasta do servidor não aceita gravação (pendrive só de leitura ou protegido)" +
             valem;
    default:
      return "não consegui gravar no pendrive (" + plataforma::texto_do_erro(erro) + ")" + valem;
  }
}

std::string falha_ao_apagar(const std::error_code& erro) {
  std::string porque;
  switch (causa_de(erro)) {
    case Causa::cheio:
      porque = "ele está cheio";
      break;
    case Causa::so_leitura:
      porque = "ele não aceita gravação";
      break;
    default:
      porque = plataforma::texto_do_erro(erro);
  }
  return "não consegui apagar as medidas do pendrive (" + porque +
         "): elas saíram da lista agora, mas voltam quando o servidor abrir de novo";
}

}  // namespace servidor
