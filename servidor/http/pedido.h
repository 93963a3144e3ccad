// Reading one HTTP/1.x request head from a connection: the request line and
// the header block, with the limits and the error answers that clients of
// this server rely on.
//
// Pure over a Leitor; not thread-safe (one connection, one reader).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "servidor/http/leitor.h"

namespace servidor {

inline constexpr std::size_t MAX_LINHA = 65536;     // a request or header line, line end included
inline constexpr std::size_t MAX_CABECALHOS = 100;  // header lines, the empty one included

// Header fields in arrival order; names compare without regard to case.
class Cabecalhos {
 public:
  void acrescenta(std::string nome, std::string valor);
  // The first occurrence counts.
  std::optional<std::string_view> primeiro(std::string_view nome) const;
  std::size_t quantos(std::string_view nome) const;
  // Whether every occurrence holds the same value, blanks around it aside.
  bool valores_iguais(std::string_view nome) const;
  // Whether any occurrence, read as a comma-separated list, holds `token`
  // (compared without regard to case), as for Connection.
  bool tem_token(std::string_view nome, std::string_view token) const;
  // Every occurrence joined into one list with ", " (RFC 9110, section 5.3),
  // so that a list split over several lines reads as it does on one.
  std::optional<std::string> lista(std::string_view nome) const;

 private:
  std::vector<std::pair<std::string, std::string>> _campos;
};

struct Pedido {
  std::string metodo;
  std::string alvo;
  std::uint64_t maior = 0;  // the request's version
  std::uint64_t menor = 9;
  Cabecalhos cabecalhos;
  // The Content-Length, checked; none when it is absent or empty.
  std::optional<std::uint64_t> comprimento;

  bool pelo_menos(std::uint64_t ma, std::uint64_t me) const {
    return maior != ma ? maior > ma : menor >= me;
  }
};

// The HTTP layer's own error answer: code, reason phrase and, where the
// standard one does not fit, the explanation.
struct ErroHttp {
  int codigo = 400;
  std::string mensagem;
  std::string explicacao;
};

struct Leitura {
  enum class Tipo { pedido, fecha, erro } tipo = Tipo::fecha;
  Pedido pedido;
  ErroHttp erro;
};

// Reads the next request head. `fecha` means end of stream or an empty
// request line: the connection ends without an answer. A head that a proxy
// in front could frame otherwise is a 400: a field line without a colon, a
// field name that is no token, folding, blanks before the colon, or a
// Content-Length that is not one run of digits on every line.
Leitura le_pedido(Leitor& leitor);

// Text of a request quoted in an error message: in single quotes, with
// control and non-printing bytes escaped, so that nothing a client sent
// can break the status line.
std::string entre_aspas(std::string_view texto);

}  // namespace servidor
