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

class Medida {
 public:
  Medida(plataforma::Soquete conexao, plataforma::Transporte cliente, CanaisLaterais canais = {});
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
  void _modulo_do_painel();
  void _arquivo(const std::string& nome, std::string_view tipo);
  void _estado();
  void _codigo();
  std::string _texto_do_codigo() const;
  void _qr();
  void _turn();
  void _config();
  void _desliga();
  void _medidas();
  void _versao_das_medidas();
  void _guarda_medida();
  void _guarda_acompanhamento();
  bool _pode_guardar();
  Carimbo _carimbo();
  // Reads a stored record's body under `regra`; false when it answered
  // already (a refusal) or the client left.
  bool _le_corpo(CorpoDaMedida (*regra)(bool, std::int64_t, bool), bool permitido,
                 std::string& corpo);
  void _apaga_medidas();

  void _desce();
  void _sobe();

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

  plataforma::Soquete _conexao;
  plataforma::Transporte _cliente;
  const CanaisLaterais _canais;
  Leitor _leitor;
  Pedido _pedido;
  std::string _caminho;
  std::string _consulta;
  bool _fecha = true;
};

// One HTTP connection as the listener hands it over: a Medida over it, and
// the error filter that keeps a client's departure out of the log and
// reports any other error on standard error.
void atende_conexao(plataforma::Soquete& conexao, const plataforma::Transporte& cliente,
                    const CanaisLaterais& canais) noexcept;

// The listener's report of an accept or a connection thread that failed.
void relata_falha(const plataforma::Transporte& cliente, const std::system_error& erro);

}  // namespace servidor
