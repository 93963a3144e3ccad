#include "servidor/api/medicao.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "servidor/api/acompanhamento.h"
#include "servidor/config/texto_utf8.h"

namespace servidor {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view MEMBROS_DA_MEDIDA[] = {"lugar", "duracao", "resumo", "notas"};
constexpr std::string_view MEMBROS_DA_NOTA[] = {"points", "classificationName"};
constexpr std::string_view MEMBROS_DA_ORIGEM[] = {"quando",   "cliente", "servidor",
                                                  "endereco", "cabo",    "aoMesmoTempo"};
constexpr std::string_view LUGAR_COMPRIDO = "lugar precisa ser um texto de até 40 caracteres";

template <std::size_t N>
bool um_de(std::string_view chave, const std::string_view (&lista)[N]) {
  return std::find(std::begin(lista), std::end(lista), chave) != std::end(lista);
}

// A key echoed in a message, cut so that a huge one cannot fill the answer.
std::string desconhecido(std::string_view onde, const std::string& chave) {
  return "membro desconhecido" + std::string(onde) + ": \"" +
         std::string(primeiros_caracteres(chave, MAX_LUGAR)) + "\"";
}

// The message for the first member of `v` that is not in `lista`, if any.
template <std::size_t N>
std::optional<std::string> so_conhecidos(const Json& v, const std::string_view (&lista)[N],
                                         std::string_view onde) {
  for (const auto& [chave, valor] : v.items())
    if (!um_de(chave, lista)) return desconhecido(onde, chave);
  return std::nullopt;
}

// A finite number of 0 or more; -0 comes back as 0.
std::optional<double> nao_negativo(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || d < 0) return std::nullopt;
  return d + 0.0;
}

// The length of the UTF-8 sequence that starts `t` at `i` (1 to 4), or 0
// when it is not one: a stray continuation, an overlong form, a surrogate, a
// cut sequence.
std::size_t sequencia_utf8(std::string_view t, std::size_t i) {
  const auto b = [&t](std::size_t k) { return static_cast<unsigned char>(t[k]); };
  const unsigned c = b(i);
  if (c < 0x80) return 1;
  const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
  if (n == 0 || c > 0xF4 || i + n > t.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((b(i + k) & 0xC0) != 0x80) return 0;
  const unsigned c1 = b(i + 1);
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
      (c == 0xF4 && c1 >= 0x90))
    return 0;
  return n;
}

// C0, DEL and C1 (U+0080 to U+009F, C2 80 to C2 9F in UTF-8).
bool controle(std::string_view t, std::size_t i, std::size_t n) {
  const auto c = static_cast<unsigned char>(t[i]);
  if (n == 1) return c < 0x20 || c == 0x7F;
  return n == 2 && c == 0xC2 && static_cast<unsigned char>(t[i + 1]) < 0xA0;
}

std::optional<std::string> lugar_da_medida(const Json& v, Json& saida) {
  if (!v.is_string()) return std::string(LUGAR_COMPRIDO);
  std::string lugar;
  if (auto erro = confere_lugar(v.get_ref<const std::string&>(), lugar)) return erro;
  saida["lugar"] = std::move(lugar);
  return std::nullopt;
}

std::optional<std::string> confere_resumo(const Json& v, Json& saida) {
  if (!v.is_object()) return "resumo precisa ser um objeto com as medidas do motor";
  if (auto erro = so_conhecidos(v, MEDIDAS, " em resumo")) return erro;
  Json resumo = Json::object();
  for (std::string_view medida : MEDIDAS) {
    const auto it = v.find(medida);
    if (it == v.end() || it->is_null()) {
      resumo[std::string(medida)] = nullptr;  // not measured: never a 0 that looks measured
      continue;
    }
    const std::optional<double> n = nao_negativo(*it);
    if (!n) return "resumo." + std::string(medida) + " precisa ser um número finito e não negativo";
    if (medida == "packetLoss" && *n > 1)
      return "resumo.packetLoss precisa ser uma fração de 0 a 1";
    resumo[std::string(medida)] = *n;
  }
  saida["resumo"] = std::move(resumo);
  return std::nullopt;
}

std::optional<std::string> confere_notas(const Json& v, Json& saida) {
  if (!v.is_object()) return "notas precisa ser um objeto com as notas do motor";
  if (auto erro = so_conhecidos(v, USOS_DA_NOTA, " em notas")) return erro;
  Json notas = Json::object();
  for (std::string_view uso : USOS_DA_NOTA) {
    const auto it = v.find(uso);
    if (it == v.end()) continue;  // a use whose inputs were not measured
    const std::string nome = "notas." + std::string(uso);
    const std::string forma = nome +
                              " precisa ter points (inteiro não negativo) e classificationName (" +
                              "bad, poor, average, good ou great)";
    if (!it->is_object()) return forma;
    if (auto erro = so_conhecidos(*it, MEMBROS_DA_NOTA, " em " + nome)) return erro;
    const auto pontos = it->find("points");
    const auto classe = it->find("classificationName");
    if (pontos == it->end() || !pontos->is_number_integer() ||
        (!pontos->is_number_unsigned() && pontos->get<std::int64_t>() < 0))
      return forma;
    if (classe == it->end() || !classe->is_string() ||
        !um_de(classe->get_ref<const std::string&>(), CLASSES_DA_NOTA))
      return forma;
    notas[std::string(uso)] = {{"points", *pontos}, {"classificationName", *classe}};
  }
  saida["notas"] = std::move(notas);
  return std::nullopt;
}

std::optional<std::string> confere_duracao(const Json& v, Json& saida) {
  const std::optional<double> n = nao_negativo(v);
  if (!n) return "duracao precisa ser um número de segundos, finito e não negativo";
  saida["duracao"] = *n;
  return std::nullopt;
}

bool texto_ou_nulo(const Json& v) { return v.is_string() || v.is_null(); }

}  // namespace

std::optional<std::string> confere_lugar(std::string_view lugar, std::string& aparado) {
  for (std::size_t i = 0, n; i < lugar.size(); i += n)
    if ((n = sequencia_utf8(lugar, i)) == 0) return "lugar precisa ser um texto em UTF-8";
  // White space at the ends goes, a line break too; inside, it is refused.
  const std::string_view sem_pontas = apara(lugar);
  for (std::size_t i = 0, n; i < sem_pontas.size(); i += n)
    if (controle(sem_pontas, i, n = sequencia_utf8(sem_pontas, i)))
      return "lugar não pode ter quebra de linha, tabulação nem outro caractere de controle";
  if (caracteres(sem_pontas) > MAX_LUGAR) return std::string(LUGAR_COMPRIDO);
  aparado = sem_pontas;
  return std::nullopt;
}

MedidaChecada confere_medida(const Json& corpo) {
  if (!corpo.is_object()) return std::string("a medida precisa ser um objeto JSON");
  Json partes = Json::object();
  for (const auto& [chave, valor] : corpo.items()) {
    std::optional<std::string> erro;
    if (chave == "lugar")
      erro = lugar_da_medida(valor, partes);
    else if (chave == "resumo")
      erro = confere_resumo(valor, partes);
    else if (chave == "notas")
      erro = confere_notas(valor, partes);
    else if (chave == "duracao")
      erro = confere_duracao(valor, partes);
    else
      erro = desconhecido("", chave);
    if (erro) return *erro;
  }
  for (const char* exigido : {"resumo", "notas", "duracao"})
    if (!partes.contains(exigido)) return "falta " + std::string(exigido) + " na medida";
  // One order whatever order the client used.
  Json medida = Json::object();
  medida["lugar"] = partes.value("lugar", "");
  medida["duracao"] = partes["duracao"];
  medida["resumo"] = partes["resumo"];
  medida["notas"] = partes["notas"];
  return medida;
}

Json registro_da_medida(const Json& medida, const Carimbo& c) {
  Json r = Json::object();
  r["quando"] = c.quando;
  r["lugar"] = medida["lugar"];
  r["cliente"] = c.cliente;
  r["servidor"] = c.servidor;
  r["endereco"] = c.endereco ? Json(*c.endereco) : Json(nullptr);
  r["cabo"] = c.cabo ? Json(*c.cabo) : Json(nullptr);
  r["duracao"] = medida["duracao"];
  r["resumo"] = medida["resumo"];
  r["notas"] = medida["notas"];
  if (c.ao_mesmo_tempo) r["aoMesmoTempo"] = true;
  return r;
}

std::optional<Json> le_registro(std::string_view linha) {
  const Json j = Json::parse(linha, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  if (j.contains("tipo")) return le_acompanhamento(j);  // a record of another kind
  Json medida = Json::object();
  for (const auto& [chave, valor] : j.items()) {
    if (um_de(chave, MEMBROS_DA_MEDIDA))
      medida[chave] = valor;
    else if (!um_de(chave, MEMBROS_DA_ORIGEM))
      return std::nullopt;
  }
  const MedidaChecada checada = confere_medida(medida);
  const Json* m = std::get_if<Json>(&checada);
  if (!m) return std::nullopt;
  const auto membro = [&j](const char* chave) { return j.value(chave, Json()); };
  const Json quando = membro("quando"), cliente = membro("cliente"), servidor = membro("servidor"),
             endereco = membro("endereco"), cabo = membro("cabo");
  if (!quando.is_string() || !cliente.is_string() || !servidor.is_string() ||
      !texto_ou_nulo(endereco) || !(cabo.is_null() || cabo == 0 || cabo == 1) ||
      !j.contains("endereco") || !j.contains("cabo"))
    return std::nullopt;
  const auto junto = j.find("aoMesmoTempo");
  if (junto != j.end() && *junto != true) return std::nullopt;
  Carimbo o{quando, cliente, servidor, std::nullopt, std::nullopt, junto != j.end()};
  if (endereco.is_string()) o.endereco = endereco.get<std::string>();
  if (!cabo.is_null()) o.cabo = cabo.get<int>();
  return registro_da_medida(*m, o);
}

std::string quando_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto dia = floor<days>(t);
  const year_month_day data{dia};
  const hh_mm_ss hora{floor<seconds>(t - dia)};
  char texto[32];
  std::snprintf(texto, sizeof texto, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(data.year()),
                unsigned(data.month()), unsigned(data.day()), long(hora.hours().count()),
                long(hora.minutes().count()), long(hora.seconds().count()));
  return texto;
}

}  // namespace servidor
