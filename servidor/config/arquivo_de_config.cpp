#include "servidor/config/arquivo_de_config.h"

#include <mutex>
#include <optional>
#include <system_error>

#include "plataforma/arquivos.h"
#include "plataforma/caminho.h"
#include "plataforma/erro.h"
#include "plataforma/perene.h"
#include "plataforma/registro.h"
#include "servidor/config/json_texto.h"
#include "servidor/config/pasta_de_dados.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view BOM = "\xEF\xBB\xBF";

fs::path config_sem_opcoes() { return pasta_de_dados({}, {}) / "servidor.json"; }

bool ausente(const std::error_code& e) {
  return e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory;
}

// The file's JSON, or nothing when there is no such file.
std::optional<Json> le_json(const fs::path& caminho) {
  std::string texto;
  try {
    texto = plataforma::le_arquivo(caminho);
  } catch (const std::system_error& e) {
    if (ausente(e.code())) return std::nullopt;
    throw ErroDeConfig("não consegui ler " + plataforma::texto_do_caminho(caminho) + ": " +
                       plataforma::texto_do_erro(e.code()));
  }
  // The JSON library would skip the mark; a file that has one was written by
  // another tool and is refused rather than read half-understood.
  if (std::string_view(texto).starts_with(BOM))
    throw ErroDeConfig(plataforma::texto_do_caminho(caminho) +
                       " começa com a marca de ordem de bytes (BOM) do UTF-8: grave-o em UTF-8 "
                       "sem BOM");
  try {
    return Json::parse(texto);
  } catch (const Json::parse_error& e) {
    throw ErroDeConfig(plataforma::texto_do_caminho(caminho) +
                       " não é um JSON válido (erro no byte " + std::to_string(e.byte) + ")");
  } catch (const Json::exception&) {
    // A number too large for any type (1E999) is no parse error to the library.
    throw ErroDeConfig(plataforma::texto_do_caminho(caminho) +
                       " não é um JSON válido (um número grande demais)");
  }
}

// A member of the wrong type would only fail later, where the port opens, in
// a way no message explains; stop here and name it.
void toma_membros(const Json& j, Configuracao& c, const fs::path& caminho) {
  const auto erro = [&](const char* chave, const char* problema) {
    return ErroDeConfig("em " + plataforma::texto_do_caminho(caminho) + ", \"" + chave + "\" " +
                        problema);
  };
  if (const auto it = j.find("nome"); it != j.end()) {
    if (!it->is_string()) throw erro("nome", "precisa ser um texto");
    c.nome = it->get<std::string>();
  }
  for (const Limite& l : LIMITES) {
    const auto it = j.find(l.chave);
    if (it == j.end()) continue;
    if (!it->is_number_integer()) throw erro(l.chave, "precisa ser um número inteiro");
    const std::optional<int> v = inteiro_de(*it);
    if (!v) throw erro(l.chave, "é grande demais");
    c.*l.campo = *v;
  }
}

std::optional<int> porta_eco_das_regras(const Json& regras) {
  const auto carga = regras.find("carga");
  if (carga == regras.end() || !carga->is_object()) return std::nullopt;
  const auto eco = carga->find("portaEco");
  if (eco == carga->end()) return std::nullopt;
  return inteiro_de(*eco);
}

std::mutex trava_das_gravacoes;  // the temporary file's name is shared by every save

}  // namespace

EmVigor<fs::path>& CONFIG = plataforma::perene<EmVigor<fs::path>>(config_sem_opcoes);

const fs::path& REGRAS() {
  static const fs::path regras =
      pasta_do_programa().parent_path() / "assets" / "config" / "regras_de_captura.json";
  return regras;
}

Configuracao carrega_config(const fs::path& caminho, const fs::path& regras) {
  Configuracao c = PADRAO();
  if (const std::optional<Json> j = le_json(caminho)) {
    if (!j->is_object())
      throw ErroDeConfig(plataforma::texto_do_caminho(caminho) + " não contém um objeto JSON");
    toma_membros(*j, c, caminho);
  } else if (const std::optional<Json> r = le_json(regras)) {
    if (const std::optional<int> eco = porta_eco_das_regras(*r)) c.portaEco = *eco;
  }
  return c;
}

Configuracao carrega_config() { return carrega_config(*CONFIG.atual()); }

std::string texto_da_config(const Configuracao& c) {
  const std::string_view fim = plataforma::FIM_DE_LINHA;
  const Json j = para_json(c);
  std::string texto = "{";
  texto += fim;
  std::size_t faltam = j.size();
  for (const auto& membro : j.items()) {
    texto += "  " + json_texto(membro.key()) + ": " + json_texto(membro.value());
    if (--faltam > 0) texto += ',';
    texto += fim;
  }
  texto += '}';
  texto += fim;
  return texto;
}

bool grava_config(const Configuracao& c, const fs::path& caminho) {
  const fs::path pasta = caminho.parent_path();
  fs::path novo = caminho;
  novo += ".novo";
  const std::string texto = texto_da_config(c);
  std::error_code erro;
  {
    std::lock_guard<std::mutex> g(trava_das_gravacoes);
    try {
      plataforma::cria_pastas(pasta);
      plataforma::escreve_arquivo(novo, texto);
      plataforma::so_do_dono(novo);  // exFAT keeps no permissions; that is no failure
      plataforma::substitui(novo, caminho);
    } catch (const std::system_error& e) {
      erro = e.code();
    }
  }
  if (!erro) return true;
  plataforma::registra("a configuração não foi gravada em " + plataforma::texto_do_caminho(pasta) +
                       " (" + plataforma::texto_do_erro(erro) + "): vale até desligar");
  return false;
}

bool grava_config(const Configuracao& c) { return grava_config(c, *CONFIG.atual()); }

}  // namespace servidor
