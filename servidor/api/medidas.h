// The routes of the measurement history as values: what a request to
// /api/medidas gets, given what the handler has read of it and of the
// process. The handler routes, applies the rules' inputs, reads the body and
// sends.
//
// POST stores a run: only from the local network and from no foreign page
// (a page of another site can send a simple POST without asking first), its
// body by Content-Length alone and at most MAX_CORPO_DA_MEDIDA bytes. GET
// lists the runs, newest first. DELETE clears them, under the shutdown's
// rules. GET /api/medidas/versao is the light mark that a panel polls to
// know when to fetch the list again.
//
// Thread-safe: the history serialises its own changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "servidor/api/historico.h"
#include "servidor/api/medicao.h"

namespace servidor {

inline constexpr std::size_t MAX_CORPO_DA_MEDIDA = 16 * 1024;

// A JSON answer; `fecha` ends the connection after it (a body left unread,
// or framing that cannot be trusted).
struct RespostaJson {
  int codigo;
  std::string json;
  bool fecha = false;
};

// Before a POST's body, given whether the client may store (the local
// network, a page allowed) and the Content-Length (0 when absent, negative
// when it is no decimal integer): either a refusal, or the bytes to read and
// whether the connection must close after the answer (a Transfer-Encoding
// beside the length).
struct CorpoDaMedida {
  std::optional<RespostaJson> recusa;
  std::size_t bytes = 0;
  bool fecha = false;
};
CorpoDaMedida corpo_da_medida(bool permitido, std::int64_t tamanho, bool transfer_encoding);
// The refusals and the reading of a body as corpo_da_medida does, for
// another route: `recusa` when not permitted, `grande` beyond `maximo` bytes.
CorpoDaMedida corpo_limitado(bool permitido, std::int64_t tamanho, bool transfer_encoding,
                             std::string_view recusa, std::size_t maximo, std::string_view grande);

// Whether another device measured during the last `duracao` seconds.
using OutroMediu = std::function<bool(double duracao)>;

// The POST once its body is read: 400 with the first problem, or 200 with
// the record kept and whether it reached the stick ("gravado"; when false,
// "aviso" says why). The record carries "aoMesmoTempo" when `outro_mediu`
// says so for the run's duration.
RespostaJson guarda_medida(std::string_view corpo, Carimbo carimbo, Historico& historico,
                           const OutroMediu& outro_mediu = {});

// "medidas", newest first, "gravado", and "aviso" when that is false.
RespostaJson lista_de_medidas(const Historico::Retrato& retrato);
// `permitido`: the local network and the shutdown's same-origin rule.
// "gravado", and "aviso" when the file could not be emptied.
RespostaJson apaga_medidas(bool permitido, Historico& historico);
RespostaJson versao_das_medidas(const Historico& historico);

}  // namespace servidor
