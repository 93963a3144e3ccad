// The pieces of the program's start-up that stand on their own: the probe
// for a server already running, the texts of the ports, the panel opener,
// the taken port and the on-screen warning.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "servidor/config/configuracao.h"

namespace servidor {

// What a probe has received so far says about the server that answered.
enum class Veredito { falta, kestrom, outro };
// `recebido`: the answer's bytes so far; `fechou`: the server has closed.
// `kestrom` for a 200 whose body is a JSON object with "servico" "kestrom".
Veredito veredito_do_estado(std::string_view recebido, bool fechou);

// Whether a server of this kind already answers on `porta` of this
// computer: GET /api/estado on 127.0.0.1 within 1 second. Any failure is
// false.
bool ja_no_ar(int porta);

// "painel e medida em http://<ip>:<portaHttp> · eco UDP :<portaEco> · fonte
// TCP :<portaFonte> · retransmissor da perda UDP :<turnPorta>".
std::string texto_das_portas(const Configuracao& c, std::string_view ip);
// The same with the outgoing address, or 127.0.0.1 without a network.
std::string texto_das_portas(const Configuracao& c);

// Opens http://127.0.0.1:<portaHttp in force>/ in the browser; a failure
// is a log line.
void abre_painel();
// The same, returning once the system's opener has the address: for a
// process that ends next.
void abre_painel_antes_de_sair();

// Warns a user who has no terminal: the text goes to the log, then to the
// screen the way this system shows it.
void aviso_na_tela(const std::string& texto);

}  // namespace servidor
