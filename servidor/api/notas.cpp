#include "servidor/api/notas.h"

#include "plataforma/arquivos.h"
#include "plataforma/erro.h"
#include "plataforma/perene.h"
#include "plataforma/registro.h"
#include "servidor/api/gravacao.h"
#include "servidor/api/mudanca.h"
#include "servidor/config/arquivo_de_config.h"
#include "servidor/config/json_texto.h"
#include "servidor/config/pasta_de_dados.h"
#include "servidor/config/texto_utf8.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

const char* const SO_PELO_PAINEL = "só se mudam as notas pelo próprio painel, na rede local";
const char* const GRANDES_DEMAIS = "notas grandes demais: o limite é de 2.000 caracteres";
const char* const FORMA = "as notas vêm como {\"notas\": \"<texto>\"}";
const char* const DE_OUTRO_FORMATO =
    "as notas guardadas no pendrive não são deste formato: ficam lá como estão, e as novas valem "
    "só até desligar o servidor";
const char* const CONTROLE =
    "as notas não podem ter caracteres de controle, só quebras de linha e tabulações";

bool ausente(const std::error_code& e) {
  return e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory;
}

RespostaJson resposta(const Notas::Retrato& r) {
  Json j{{"notas", r.texto}, {"gravado", r.gravado}};
  if (!r.gravado) j["aviso"] = r.aviso;
  return {200, json_texto(j)};
}

}  // namespace

Notas::Notas(std::filesystem::path arquivo, bool gravavel)
    : _arquivo(std::move(arquivo)), _gravavel(gravavel) {
  if (!_gravavel) _atual.aviso = falha_de_gravacao(sem_gravar(_arquivo.parent_path()), "as notas");
  try {
    const Json j = Json::parse(plataforma::le_arquivo(_arquivo), nullptr, false);
    if (j.is_object() && j.contains("notas") && j["notas"].is_string()) {
      _atual.texto = j["notas"];
    } else {
      _gravavel = false;
      _atual.aviso = DE_OUTRO_FORMATO;
      plataforma::registra(
          "as notas em " + _arquivo.string() +
          " não são deste formato: ficam no arquivo, e as novas valem até desligar");
    }
  } catch (const std::system_error& e) {
    if (!ausente(e.code())) {
      _gravavel = false;
      _atual.aviso = "não consegui ler as notas guardadas no pendrive (" +
                     plataforma::texto_do_erro(e.code()) +
                     "): as novas valem só até desligar o servidor";
      plataforma::registra("não consegui ler as notas " + _arquivo.string() + " (" +
                           plataforma::texto_do_erro(e.code()) + "): as novas valem até desligar");
    }
  }
  _atual.gravado = _gravavel;
}

Notas::Retrato Notas::atual() const {
  std::lock_guard<std::mutex> g(_trava);
  return _atual;
}

Notas::Retrato Notas::troca(std::string texto) {
  std::lock_guard<std::mutex> g(_trava);
  _atual.texto = std::move(texto);
  std::error_code erro;
  if (_gravavel) {
    try {
      grava_inteiro(_arquivo, json_texto(Json{{"notas", _atual.texto}}) + "\n");
    } catch (const std::system_error& e) {
      erro = e.code();
    }
  }
  _atual.gravado = _gravavel && !erro;
  if (_atual.gravado)
    _atual.aviso.clear();
  else if (_gravavel)
    _atual.aviso = falha_de_gravacao(erro, "as notas");
  return _atual;
}

std::optional<std::string> confere_notas(std::string_view corpo, std::string& texto) {
  const Json j = Json::parse(corpo, nullptr, false);
  if (j.is_discarded()) return std::string(CORPO_NAO_E_JSON);
  if (!j.is_object() || j.size() != 1 || !j.contains("notas") || !j["notas"].is_string())
    return std::string(FORMA);
  const std::string& t = j["notas"].get_ref<const std::string&>();
  if (caracteres(t) > MAX_NOTAS) return std::string(GRANDES_DEMAIS);
  for (const char c : t) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\n' && c != '\r' && c != '\t') || b == 0x7F)
      return std::string(CONTROLE);
  }
  texto = t;
  return std::nullopt;
}

CorpoDaMedida corpo_das_notas(bool permitido, std::int64_t tamanho, bool transfer_encoding) {
  return corpo_limitado(permitido, tamanho, transfer_encoding, SO_PELO_PAINEL, MAX_CORPO_DAS_NOTAS,
                        GRANDES_DEMAIS);
}

RespostaJson notas_atuais(const Notas& notas) { return resposta(notas.atual()); }

RespostaJson guarda_notas(std::string_view corpo, Notas& notas) {
  std::string texto;
  if (auto erro = confere_notas(corpo, texto)) return {400, json_texto(Json{{"erro", *erro}})};
  return resposta(notas.troca(std::move(texto)));
}

Notas& NOTAS() {
  static Notas& n =
      plataforma::perene<Notas>(CONFIG.atual()->parent_path() / "notas.json", GRAVAVEL.load());
  return n;
}

}  // namespace servidor
