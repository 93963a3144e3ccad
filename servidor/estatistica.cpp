#include "servidor/estatistica.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "plataforma/perene.h"

namespace servidor {
namespace {

constexpr std::size_t JANELA_MAX = 120;  // seconds with traffic; 60 are reported
constexpr std::int64_t SERIE = 60;
constexpr std::size_t CLIENTES_NO_RETRATO = 8;

std::int64_t segundo_de(double t) { return static_cast<std::int64_t>(std::floor(t)); }

// Nearest whole second, an exact half to the even neighbour (the default
// rounding mode).
std::int64_t arredonda(double segundos) {
  return static_cast<std::int64_t>(std::nearbyint(segundos));
}

}  // namespace

Estatistica& EST = plataforma::perene<Estatistica>();

Estatistica::Estatistica(Relogio relogio) : _relogio(std::move(relogio)), _inicio(_relogio()) {}

void Estatistica::soma(const std::string& ip, std::uint64_t desce, std::uint64_t sobe) {
  const double agora = _relogio();
  const std::int64_t s = segundo_de(agora);
  std::lock_guard<std::mutex> g(_trava);
  ++_pedidos;
  _desceu += desce;
  _subiu += sobe;

  if (_janela.empty() || _janela.back().segundo != s) {
    if (_janela.size() == JANELA_MAX) _janela.pop_front();
    _janela.push_back({s});
  }
  _janela.back().desce += desce;
  _janela.back().sobe += sobe;

  auto [onde, novo] = _posicao.try_emplace(ip, _clientes.size());
  if (novo) _clientes.push_back({ip});
  Cliente& c = _clientes[onde->second];
  ++c.pedidos;
  c.desceu += desce;
  c.subiu += sobe;
  c.visto = agora;
}

bool Estatistica::outro_mediu(const std::string& ip, double segundos) const {
  const double desde = _relogio() - segundos;
  std::lock_guard<std::mutex> g(_trava);
  return std::any_of(_clientes.begin(), _clientes.end(),
                     [&](const Cliente& c) { return c.ip != ip && c.visto >= desde; });
}

void Estatistica::chegou(const std::string& ip) {
  std::lock_guard<std::mutex> g(_trava);
  if (_chegadas.size() < MAX_CHEGADAS &&
      std::find(_chegadas.begin(), _chegadas.end(), ip) == _chegadas.end())
    _chegadas.push_back(ip);
}

double Estatistica::no_ar() const { return _relogio() - _inicio; }

std::vector<std::string> Estatistica::chegadas() const {
  std::lock_guard<std::mutex> g(_trava);
  std::vector<std::string> v = _chegadas;
  for (const Cliente& c : _clientes) {
    if (v.size() >= MAX_CHEGADAS) break;
    if (std::find(v.begin(), v.end(), c.ip) == v.end()) v.push_back(c.ip);
  }
  return v;
}

nlohmann::ordered_json Estatistica::retrato() const {
  return nlohmann::ordered_json::parse("{" + retrato_em_texto() + "}");
}

std::string Estatistica::retrato_em_texto() const {
  const double agora = _relogio();
  const std::int64_t ultimo = segundo_de(agora);
  std::lock_guard<std::mutex> g(_trava);

  // Oldest first, so that a second found twice (the clock went back) keeps
  // the entry appended later.
  std::array<std::array<std::uint64_t, 2>, SERIE> pares{};
  for (const Segundo& e : _janela) {
    const std::int64_t atras = ultimo - e.segundo;
    if (atras >= 0 && atras < SERIE)
      pares[static_cast<std::size_t>(SERIE - 1 - atras)] = {e.desce, e.sobe};
  }

  // Most recent first; among equal times, the one counted first comes first.
  std::vector<const Cliente*> ordem;
  ordem.reserve(_clientes.size());
  for (const Cliente& c : _clientes) ordem.push_back(&c);
  const auto mostrados = std::min(CLIENTES_NO_RETRATO, ordem.size());
  std::partial_sort(ordem.begin(), ordem.begin() + static_cast<std::ptrdiff_t>(mostrados),
                    ordem.end(), [](const Cliente* a, const Cliente* b) {
                      return a->visto != b->visto ? a->visto > b->visto : a < b;
                    });

  // Written by hand: the panel asks for it every second, and a JSON tree of
  // 60 pairs costs more than the rest of the answer.
  using std::to_string;
  std::string t;
  t.reserve(2048);
  t += "\"noAr\": " + to_string(arredonda(agora - _inicio)) +
       ", \"pedidos\": " + to_string(_pedidos) + ", \"desceu\": " + to_string(_desceu) +
       ", \"subiu\": " + to_string(_subiu) + ", \"serie\": [";
  for (std::size_t i = 0; i < pares.size(); ++i) {
    if (i > 0) t += ", ";
    t += "[" + to_string(pares[i][0]) + ", " + to_string(pares[i][1]) + "]";
  }
  t += "], \"clientes\": [";
  for (std::size_t i = 0; i < mostrados; ++i) {
    const Cliente& c = *ordem[i];
    if (i > 0) t += ", ";
    // An address is dotted digits: nothing in it needs escaping.
    t += "{\"ip\": \"" + c.ip + "\", \"pedidos\": " + to_string(c.pedidos) +
         ", \"desceu\": " + to_string(c.desceu) + ", \"subiu\": " + to_string(c.subiu) +
         ", \"visto\": " + to_string(arredonda(agora - c.visto)) + "}";
  }
  t += "]";
  return t;
}

}  // namespace servidor
