// The handler of one HTTP connection: reads its requests one after another
// and answers the measurement contract (download, upload, preflight), with
// the response operations that the panel and the API share.
//
// One Medida per connection, used by that connection's thread only. It reads
// the configuration in force once per request and counts traffic in EST.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "plataforma/soquete.h"
#include "plataforma/vagas.h"
#include "servidor/api/medidas.h"
#include "servidor/http/alvo.h"
#include "servidor/http/leitor.h"
#include "servidor/http/pedido.h"

namespace canais {
class Eco;
class Retransmissor;
}  // namespace canais

namespace servidor {

struct RespostaJson;
struct CorpoDaMedida;

inline constexpr std::size_t BLOCO = 65536;  // unit of download sends and upload reads

// The origins that may read answers across origins: the signal reader's
// page on port 8790 of this computer. Never "*" (the answers hold data of
// the home network) and never "null" (any sandboxed page sends it).
inline constexpr std::string_view ORIGENS[] = {"http://127.0.0.1:8790", "http://localhost:8790"};

// The echo and the relay of the service set whose listener accepted the
// connection; either may be absent (a listener of its own, in tests).
struct CanaisLaterais {
  std::shared_ptr<const canais::Eco> eco;
  std::shared_ptr<const canais::Retransmissor> retransmissor;
};

// How long a connection keeps its thread while its client makes no
// progress, since every device on the network is a stranger. A header has
// ten seconds, whole, from the connection or from its first byte after an
// idle wait: a browser's request arrives in milliseconds. A kept-alive
// connection waits thirty seconds for its next request (the engine, the
// panel and the app open new connections when they need them). A body or
// an answer that moves not one byte for thirty seconds is given up.
struct Prazos {
  double cabecalho = 10;
  double ocioso = 30;
  double progresso = 30;
};

class Medida {
 public:
  // With `vaga`, the connection's place, an idle wait for the next request
  // lets a newer connection of the client's address take it over.
  Medida(plataforma::Soquete conexao, plataforma::Transporte cliente, CanaisLaterais canais = {},
         Prazos prazos = {}, plataforma::Vagas::Vaga* vaga = nullptr);
  ~Medida();
  Medida(const Medida&) = delete;
  Medida& operator=(const Medida&) = delete;

  // The connection loop; returns when the connection is to close. Errors of
  // the connection are thrown, for the listener's error filter.
  void atende();

 private:
  void do_OPTIONS();
  void do_GET();
  void do_POST();
  void do_PUT();
  void do_DELETE();

  // The Host check at the head of every handler, before routing and before
  // any body byte is read: true lets the request through; false means it
  // was refused and the connection is to close.
  bool _host_ok();
  // Where the panel and API routes answer; false when the path is not theirs.
  bool _rota_da_api();

  // The panel and API routes (api.cpp): each takes the request as routed
  // and answers it.
  void _painel();
  void _motor();
  void _relatorio();
  void _cartaz();
  void _modulo_do_painel();
  void _arquivo(const std::string& nome, std::string_view tipo);
  void _estado();
  void _codigo();
  std::string _texto_do_codigo() const;
  void _qr();
  void _qr_do_painel();
  void _turn();
  void _config();
  void _desliga();
  void _medidas();
  void _versao_das_medidas();
  void _guarda_medida();
  void _guarda_acompanhamento();
  // Whether a record may be stored from this request; what the server adds
  // to it.
  bool _pode_guardar();
  Carimbo _carimbo();
  void _apaga_medidas();
  // Reads a body under `regra` (corpo_da_medida and its kin), having sent
  // the refusal, if any; false when nothing is left to answer.
  bool _le_corpo(CorpoDaMedida (*regra)(bool, std::int64_t, bool), bool permitido,
                 std::string& corpo);
  void _notas();
  void _guarda_notas();
  void _alcance();

  void _desce();
  void _sobe();
  // The body the request announces, read and dropped by its framing: its
  // data bytes, or nothing when the request has been refused or its framing
  // broke (the connection then closes). Methods whose routes take no body
  // drop it all the same, so that no body is ever read as a request.
  std::optional<std::uint64_t> _descarta_corpo();

  // Response operations.
  void _cabecalhos(std::string& bloco, double inicio, std::uint64_t tamanho,
                   std::string_view tipo = {});
  // `fecha`: the connection closes after this answer, which says so.
  void _responde(int codigo, std::string_view corpo, std::string_view tipo, bool fecha = false);
  void _json(int codigo, const nlohmann::ordered_json& valor, bool fecha = false);
  void _json(const RespostaJson& resposta);  // and closes after it when it says so
  void _erro(int codigo, std::string_view mensagem = {}, std::string_view explicacao = {});
  void _recusa(int codigo, std::string_view frase, std::string_view texto);
  std::optional<std::string_view> _origem() const;
  void _envia(std::string_view bloco);

  // Every read of the connection, under the time limit of its phase.
  enum class Fase { cabecalho, ocioso, corpo };
  void _prepara_leitura();
  std::size_t _recebe(std::span<std::byte> destino);
  // The receive of an idle wait: the end of the stream once its place has
  // been given up.
  std::size_t _recebe_ocioso(std::span<std::byte> destino);

  plataforma::Soquete _conexao;
  plataforma::Transporte _cliente;
  const CanaisLaterais _canais;
  const Prazos _prazos;
  plataforma::Vagas::Vaga* const _vaga;
  Fase _fase = Fase::cabecalho;
  double _prazo_do_cabecalho = 0;  // monotonic seconds
  double _limite_em_vigor = 0;     // of receives; 0 for none yet
  Leitor _leitor;
  Pedido _pedido;
  std::string _caminho;
  std::string _consulta;
  bool _fecha = true;
};

// One HTTP connection as the listener hands it over: a Medida over it, and
// the error filter that keeps a client's departure out of the log and
// reports any other error on standard error.
// A client's time-outs end its connection without a word too.
void atende_conexao(plataforma::Soquete& conexao, const plataforma::Transporte& cliente,
                    const CanaisLaterais& canais, const Prazos& prazos = {},
                    plataforma::Vagas::Vaga* vaga = nullptr) noexcept;

// The listener's refusal of a connection past its caps: 503, to come back
// later, and the connection closes. Sent on a socket that never waits.
void recusa_conexao(plataforma::Soquete& conexao);

// The listener's report of an accept or a connection thread that failed.
void relata_falha(const plataforma::Transporte& cliente, const std::system_error& erro);

}  // namespace servidor
