// The pieces of an HTTP response that do not depend on a connection: status
// lines, the date, the timing value, and the HTTP layer's own error page.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace servidor {

inline constexpr std::string_view BANNER = "kestrom ";  // the name, and no version after it

std::string_view frase_padrao(int codigo);
std::string_view explicacao_padrao(int codigo);

// IMF-fixdate, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string data_http(double segundos_unix);

// "HTTP/1.1 <code> <phrase>", "Server" and "Date", each line ended.
std::string inicio_da_resposta(int codigo, std::string_view frase);

// Milliseconds with two decimals, at least 0.02: smaller values are ignored
// by the speed-test engine.
std::string duracao_em_ms(double segundos);

// The whole error answer. `mensagem` and `explicacao` fall back to the
// standard texts of the code when empty; `sem_corpo` is for HEAD.
std::string resposta_de_erro(int codigo, std::string_view mensagem, std::string_view explicacao,
                             bool sem_corpo);

}  // namespace servidor
