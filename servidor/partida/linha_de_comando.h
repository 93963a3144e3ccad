// The server's command line: its options, the help and usage texts, and the
// one reading of an argument list. Long options may be cut to any beginning
// that names one option alone; a value follows its option as the next
// argument or after "="; a repeated option counts as its last occurrence.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace servidor {

struct Opcoes {
  std::string dados;
  std::string pacote;           // not empty: app mode
  std::optional<int> aviso_fd;  // the launcher channel; none for a negative number
  bool sem_navegador = false;
  bool sem_anuncio = false;

  bool modo_app() const { return !pacote.empty(); }
};

struct PedidoDeAjuda {};

// What is wrong with the command line, a sentence for standard error.
struct ErroDeUso {
  std::string mensagem;
};

using LinhaDeComando = std::variant<Opcoes, PedidoDeAjuda, ErroDeUso>;

// The arguments after the program's name.
LinhaDeComando le_linha_de_comando(std::span<const std::string> argumentos);

// The usage line, for `programa` (the name it was started as).
std::string uso(std::string_view programa);
// The whole help: usage, description and one entry per option.
std::string ajuda(std::string_view programa);
// What standard error shows for an invalid command line.
std::string texto_do_erro_de_uso(std::string_view programa, const ErroDeUso& erro);

}  // namespace servidor
