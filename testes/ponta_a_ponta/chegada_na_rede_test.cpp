// What brings a phone to the panel and what the report keeps, as clients see
// them from the real executable: the panel's own QR code read back by
// zbarimg, the place it may carry, the technician's notes and the reach
// notice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"

namespace teste {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

Resposta pede(ClienteHttp& c, const std::string& metodo, const std::string& alvo,
              const std::string& corpo = {}, const std::string& cabecalhos = {}) {
  std::string pedido = metodo + " " + alvo + " HTTP/1.1\r\nHost: {host}\r\n" + cabecalhos;
  if (!corpo.empty()) pedido += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
  c.envia(pedido + "\r\n" + corpo);
  return c.le_resposta();
}

// What zbarimg reads in an SVG answer, drawn on white as the panel shows it.
std::string lido(const std::string& svg) {
  const fs::path pasta = fs::temp_directory_path() / ("kestrom-qrp-" + std::to_string(::getpid()));
  fs::create_directories(pasta);
  std::ofstream(pasta / "qr.svg", std::ios::binary) << svg;
  roda("rsvg-convert -b white -o '" + (pasta / "qr.png").string() + "' '" +
       (pasta / "qr.svg").string() + "'");
  const std::string texto =
      roda("{ zbarimg -q --raw '" + (pasta / "qr.png").string() + "' 2>/dev/null || true; }");
  fs::remove_all(pasta);
  return texto;
}

TEST(ChegadaNaRede, CodigoDoPainelComOLugar) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste::Abertura a;
  a.enderecos = {"10.88.0.1/24"};
  ServidorDeTeste s(a);
  s.rede().em(s.ns(), "ip route add default dev eth0");
  const std::string vizinho = s.rede().hospedeiro("vizinho", {"10.88.0.2/24"});
  ClienteHttp c(8787, "10.88.0.1", vizinho);
  const struct {
    std::string alvo;
    std::string lido;
  } casos[] = {
      {"/api/qr-painel.svg", "http://10.88.0.1:8787/\n"},
      {"/api/qr-painel.svg?t=17&lugar=Quarto%202", "http://10.88.0.1:8787/?lugar=Quarto%202\n"},
      {"/api/qr-painel.svg?lugar=+Escrit%C3%B3rio+",
       "http://10.88.0.1:8787/?lugar=Escrit%C3%B3rio\n"},
  };
  for (const auto& k : casos) {
    const Resposta r = pede(c, "GET", k.alvo);
    ASSERT_EQ(r.codigo, 200) << k.alvo << r.corpo;
    EXPECT_EQ(r.cabecalho("Content-Type"), "image/svg+xml");
    EXPECT_EQ(lido(r.corpo), k.lido) << k.alvo;
    // The address is written under the code, for a person to type.
    const std::string escrito = k.lido.substr(0, k.lido.size() - 1);
    EXPECT_NE(r.corpo.find(">" + escrito + "</text>"), std::string::npos) << r.corpo;
  }
  const Resposta ruim = pede(c, "GET", "/api/qr-painel.svg?lugar=T%C3%A9rreo%0Afundos");
  EXPECT_EQ(ruim.codigo, 400);
  EXPECT_EQ(
      Json::parse(ruim.corpo),
      Json({{"erro",
             "lugar não pode ter quebra de linha, tabulação nem outro caractere de controle"}}));
  EXPECT_EQ(pede(c, "GET", "/api/qr-painel.svg?lugar=%G0").codigo, 400);

  // Up for less than the wait: no notice yet.
  EXPECT_EQ(Json::parse(pede(c, "GET", "/api/alcance").corpo), Json::parse(R"({"aviso": null})"));
}

TEST(ChegadaNaRede, SemRedeNaoHaCodigoDoPainel) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  ClienteHttp c = s.cliente();
  const Resposta r = pede(c, "GET", "/api/qr-painel.svg");
  EXPECT_EQ(r.codigo, 404);
  EXPECT_EQ(
      Json::parse(r.corpo),
      Json({{"erro",
             "este computador não está em nenhuma rede: não há endereço para o celular abrir"}}));
}

TEST(ChegadaNaRede, NotasDoTecnicoPeloPainel) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste::Abertura a;
  a.enderecos = {"10.88.0.1/24", "100.64.0.1/10"};
  ServidorDeTeste s(a);
  const std::string vizinho = s.rede().hospedeiro("vizinho", {"10.88.0.2/24"});
  const std::string celular = s.rede().hospedeiro("celular", {"100.64.0.2/10"});
  const std::string origem = "Origin: http://10.88.0.1:8787\r\n";
  ClienteHttp c(8787, "10.88.0.1", vizinho);
  EXPECT_EQ(Json::parse(pede(c, "GET", "/api/notas").corpo),
            Json::parse(R"({"notas": "", "gravado": true})"));
  const std::string corpo = R"({"notas": "Roteador na sala.\nTrocar o cabo do quarto."})";
  const Resposta r = pede(c, "PUT", "/api/notas", corpo, origem);
  EXPECT_EQ(r.codigo, 200);
  const Json guardadas = Json::parse(R"({"notas": "Roteador na sala.\nTrocar o cabo do quarto.",
                                         "gravado": true})");
  EXPECT_EQ(Json::parse(r.corpo), guardadas);
  EXPECT_EQ(Json::parse(pede(c, "GET", "/api/notas").corpo), guardadas);
  struct stat st {};
  ASSERT_EQ(::stat((s.pasta() / "notas.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Clearing the history leaves the notes.
  EXPECT_EQ(pede(c, "DELETE", "/api/medidas", {}, origem).codigo, 200);
  EXPECT_EQ(Json::parse(pede(c, "GET", "/api/notas").corpo), guardadas);

  const std::string so_pelo_painel = "só se mudam as notas pelo próprio painel, na rede local";
  for (const auto& [ns, ip, cabecalhos] :
       {std::tuple{celular, std::string("100.64.0.1"), std::string()},
        std::tuple{vizinho, std::string("10.88.0.1"),
                   std::string("Origin: http://exemplo.com\r\n")},
        std::tuple{vizinho, std::string("10.88.0.1"), std::string("Origin: null\r\n")}}) {
    ClienteHttp d(8787, ip, ns);
    const Resposta recusa = pede(d, "PUT", "/api/notas", R"({"notas": "x"})", cabecalhos);
    EXPECT_EQ(recusa.codigo, 403) << ip << cabecalhos;
    EXPECT_EQ(Json::parse(recusa.corpo)["erro"], so_pelo_painel);
    EXPECT_TRUE(d.fechou());
  }
  const Resposta longa =
      pede(c, "PUT", "/api/notas", Json{{"notas", std::string(2001, 'a')}}.dump(), origem);
  EXPECT_EQ(longa.codigo, 400);
  EXPECT_EQ(Json::parse(longa.corpo)["erro"],
            "notas grandes demais: o limite é de 2.000 caracteres");
  EXPECT_EQ(Json::parse(pede(c, "GET", "/api/notas").corpo), guardadas);
}

}  // namespace
}  // namespace teste
