#include "servidor/api/historico.h"

#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>

#include "plataforma/arquivos.h"
#include "plataforma/erro.h"
#include "plataforma/perene.h"
#include "plataforma/registro.h"
#include "servidor/api/gravacao.h"
#include "servidor/api/medicao.h"
#include "servidor/config/arquivo_de_config.h"
#include "servidor/config/json_texto.h"
#include "servidor/config/pasta_de_dados.h"

namespace servidor {
namespace {

bool ausente(const std::error_code& e) {
  return e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory;
}

// What loading found: every line, the records in the form this server
// writes them, and whether the file needs rewriting.
struct Carga {
  std::vector<std::pair<std::string, bool>> linhas;  // text, and whether a record
  std::size_t alheias = 0;
  bool cortada = false;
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
    if (const std::optional<nlohmann::ordered_json> r = le_registro(linha)) {
      c.linhas.emplace_back(json_texto(*r), true);
    } else if (!inteira && !nlohmann::ordered_json::accept(linha)) {
      c.cortada = true;  // the last write, cut by a crash: the one line that may go
    } else {
      c.linhas.emplace_back(std::string(linha), false);
      ++c.alheias;
    }
  }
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
  if (c.alheias > 0)
    plataforma::registra("o histórico " + _arquivo.string() + " tem " + std::to_string(c.alheias) +
                         (c.alheias == 1 ? " linha que esta versão não lê: ela fica"
                                         : " linhas que esta versão não lê: elas ficam") +
                         " no arquivo, fora da lista");
  if (c.cortada)
    plataforma::registra("a última linha do histórico " + _arquivo.string() +
                         " estava cortada e ficou de fora");
  for (auto& [texto_da_linha, registro] : c.linhas)
    _linhas.push_back({std::move(texto_da_linha), registro});
  _em_dia = _gravavel && legivel;
  if (!_gravavel) _falha = sem_gravar(_arquivo.parent_path());
  if (_em_dia && c.reparar) _em_dia = _grava(_linhas, nullptr);
  _publica(falha_de_gravacao(_falha, "as medidas"));
}

std::shared_ptr<const Historico::Retrato> Historico::retrato() const {
  std::lock_guard<std::mutex> g(_trava_do_retrato);
  return _retrato;
}

bool Historico::acrescenta(const nlohmann::ordered_json& registro) {
  std::string linha = json_texto(registro);
  std::lock_guard<std::mutex> uma_por_vez(_trava_das_mudancas);
  _linhas.push_back({linha, true});
  const bool corta = _linhas.size() > _maximo;
  if (corta) _linhas.erase(_linhas.begin());
  // A cut history, or a file that fell behind, is written whole.
  if (_gravavel) _em_dia = _grava(_linhas, _em_dia && !corta ? &linha : nullptr);
  _publica(falha_de_gravacao(_falha, "as medidas"));
  return _em_dia;
}

bool Historico::apaga() {
  std::lock_guard<std::mutex> uma_por_vez(_trava_das_mudancas);
  _linhas.clear();
  if (_gravavel) _em_dia = _grava(_linhas, nullptr);
  _publica(falha_ao_apagar(_falha));
  return _em_dia;
}

// Appends `acrescida` when given, else writes `linhas` whole. On failure says
// why, once until the file is in step again.
bool Historico::_grava(const std::vector<Linha>& linhas, const std::string* acrescida) {
  std::error_code erro;
  try {
    if (acrescida) {
      plataforma::cria_pastas(_arquivo.parent_path());
      plataforma::acrescenta_arquivo(_arquivo, *acrescida + "\n");
    } else {
      std::string texto;
      for (const Linha& l : linhas) texto += l.texto + "\n";
      grava_inteiro(_arquivo, texto);
    }
    _falha.clear();
    return true;
  } catch (const std::system_error& e) {
    erro = e.code();
  }
  _falha = erro;
  if (_em_dia)
    plataforma::registra("o histórico não foi gravado em " + _arquivo.parent_path().string() +
                         " (" + plataforma::texto_do_erro(erro) +
                         "): as medidas valem até desligar");
  return false;
}

// REQUIRES: _trava_das_mudancas held, or in the constructor.
void Historico::_publica(std::string aviso_se_falhou) {
  auto r = std::make_shared<Retrato>();
  for (const Linha& l : _linhas)
    if (l.registro) r->linhas.push_back(l.texto);
  r->gravado = _em_dia;
  if (!_em_dia) r->aviso = std::move(aviso_se_falhou);
  std::lock_guard<std::mutex> g(_trava_do_retrato);
  r->mudancas = _retrato ? _retrato->mudancas + 1 : 0;  // loading is no change
  _retrato = std::move(r);
}

Historico& HISTORICO() {
  static Historico& h = plataforma::perene<Historico>(
      CONFIG.atual()->parent_path() / "medidas.jsonl", GRAVAVEL.load());
  return h;
}

}  // namespace servidor
