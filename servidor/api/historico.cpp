#include "servidor/api/historico.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

#include "plataforma/arquivos.h"
#include "plataforma/erro.h"
#include "plataforma/perene.h"
#include "plataforma/registro.h"
#include "servidor/api/medicao.h"
#include "servidor/config/arquivo_de_config.h"
#include "servidor/config/json_texto.h"
#include "servidor/config/pasta_de_dados.h"

namespace servidor {
namespace {

bool ausente(const std::error_code& e) {
  return e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory;
}

// What loading found: the whole records, in the form this server writes
// them, and whether the file needs rewriting to hold just those.
struct Carga {
  std::vector<std::string> linhas;
  std::size_t ilegiveis = 0;
  bool reparar = false;
};

Carga carrega(std::string_view texto, std::size_t maximo) {
  Carga c;
  while (!texto.empty()) {
    const std::size_t fim = texto.find('\n');
    const bool inteira = fim != std::string_view::npos;
    std::string_view linha = texto.substr(0, fim);
    texto.remove_prefix(inteira ? fim + 1 : texto.size());
    if (!inteira) c.reparar = true;  // the next line would be glued to it
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    if (linha.empty()) continue;
    if (const std::optional<nlohmann::ordered_json> r = le_registro(linha))
      c.linhas.push_back(json_texto(*r));
    else
      ++c.ilegiveis;
  }
  if (c.ilegiveis > 0) c.reparar = true;
  if (c.linhas.size() > maximo) {
    c.linhas.erase(c.linhas.begin(), c.linhas.end() - static_cast<std::ptrdiff_t>(maximo));
    c.reparar = true;
  }
  return c;
}

std::uint64_t agora_em_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace

Historico::Historico(fs::path arquivo, bool gravavel, std::size_t maximo)
    : _arquivo(std::move(arquivo)), _gravavel(gravavel), _maximo(maximo), _inicio(agora_em_ms()) {
  std::string texto;
  bool legivel = true;
  try {
    texto = plataforma::le_arquivo(_arquivo);
  } catch (const std::system_error& e) {
    if (!ausente(e.code())) {
      // Writing over a file that could not be read would lose it.
      legivel = false;
      plataforma::registra("não consegui ler o histórico " + _arquivo.string() + " (" +
                           plataforma::texto_do_erro(e.code()) +
                           "): as medidas novas valem até desligar");
    }
  }
  Carga c = carrega(texto, _maximo);
  if (c.ilegiveis > 0)
    plataforma::registra(
        "o histórico " + _arquivo.string() + " tinha " + std::to_string(c.ilegiveis) +
        (c.ilegiveis == 1 ? " linha ilegível, deixada" : " linhas ilegíveis, deixadas") +
        " de fora");
  _em_dia = _gravavel && legivel;
  if (_em_dia && c.reparar) _em_dia = _grava(c.linhas, nullptr);
  auto r = std::make_shared<Retrato>();
  r->linhas = std::move(c.linhas);
  r->gravado = _em_dia;
  _retrato = std::move(r);
}

std::shared_ptr<const Historico::Retrato> Historico::retrato() const {
  std::lock_guard<std::mutex> g(_trava_do_retrato);
  return _retrato;
}

bool Historico::acrescenta(const nlohmann::ordered_json& registro) {
  std::string linha = json_texto(registro);
  std::lock_guard<std::mutex> uma_por_vez(_trava_das_mudancas);
  std::vector<std::string> linhas = retrato()->linhas;
  linhas.push_back(linha);
  const bool corta = linhas.size() > _maximo;
  if (corta) linhas.erase(linhas.begin());
  // A cut history, or a file that fell behind, is written whole.
  if (_gravavel) _em_dia = _grava(linhas, _em_dia && !corta ? &linha : nullptr);
  _publica(std::move(linhas), _em_dia);
  return _em_dia;
}

bool Historico::apaga() {
  std::lock_guard<std::mutex> uma_por_vez(_trava_das_mudancas);
  if (_gravavel) _em_dia = _grava({}, nullptr);
  _publica({}, _em_dia);
  return _em_dia;
}

// Appends `acrescida` when given, else writes `linhas` whole. On failure says
// why, once until the file is in step again.
bool Historico::_grava(const std::vector<std::string>& linhas, const std::string* acrescida) {
  std::error_code erro;
  try {
    plataforma::cria_pastas(_arquivo.parent_path());
    if (acrescida) {
      plataforma::acrescenta_arquivo(_arquivo, *acrescida + "\n");
    } else {
      std::string texto;
      for (const std::string& l : linhas) texto += l + "\n";
      fs::path novo = _arquivo;
      novo += ".novo";
      plataforma::escreve_arquivo(novo, texto);
      plataforma::so_do_dono(novo);  // exFAT keeps no permissions; that is no failure
      plataforma::substitui(novo, _arquivo);
    }
    return true;
  } catch (const std::system_error& e) {
    erro = e.code();
  }
  if (_em_dia)
    plataforma::registra("o histórico não foi gravado em " + _arquivo.parent_path().string() +
                         " (" + plataforma::texto_do_erro(erro) +
                         "): as medidas valem até desligar");
  return false;
}

void Historico::_publica(std::vector<std::string> linhas, bool gravado) {
  auto r = std::make_shared<Retrato>();
  r->linhas = std::move(linhas);
  r->gravado = gravado;
  std::lock_guard<std::mutex> g(_trava_do_retrato);
  r->mudancas = _retrato->mudancas + 1;
  _retrato = std::move(r);
}

Historico& HISTORICO() {
  static Historico& h = plataforma::perene<Historico>(
      CONFIG.atual()->parent_path() / "medidas.jsonl", GRAVAVEL.load());
  return h;
}

}  // namespace servidor
