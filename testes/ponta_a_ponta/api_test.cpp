// The status and control API as its clients see it, against the real
// executable on a test host of its own: the state, the code and its image,
// the relay's credentials, the configuration change with the reopening of
// the services, and the shutdown.
#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "apoio/canal_de_teste.h"
#include "apoio/porta_tomada.h"
#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"
#include "servidor/qr/qr_svg.h"

namespace teste {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The server's host: a private address with the default route through it,
// and an address of the shared space 100.64.0.0/10, which is not local.
const std::vector<std::string> ENDERECOS = {"10.88.0.1/24", "100.64.0.1/10"};

ServidorDeTeste::Abertura na_rede(const std::string& json = "{}") {
  ServidorDeTeste::Abertura a;
  a.json = json;
  a.enderecos = ENDERECOS;
  return a;
}

std::string le(const fs::path& arquivo) {
  std::ifstream f(arquivo);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Resposta pede(ClienteHttp& c, const std::string& metodo, const std::string& alvo,
              const std::string& corpo = {}, const std::string& cabecalhos = {}) {
  std::string pedido = metodo + " " + alvo + " HTTP/1.1\r\nHost: {host}\r\n" + cabecalhos;
  if (metodo == "PUT") pedido += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
  c.envia(pedido + "\r\n" + corpo);
  return c.le_resposta();
}

Resposta pede(const ServidorDeTeste& s, const std::string& metodo, const std::string& alvo,
              const std::string& corpo = {}) {
  ClienteHttp c = s.cliente();
  return pede(c, metodo, alvo, corpo);
}

Json json_de(const Resposta& r) {
  EXPECT_EQ(r.cabecalho("Content-Type"), "application/json; charset=utf-8");
  return Json::parse(r.corpo);
}

std::vector<std::string> chaves(const Json& objeto) {
  std::vector<std::string> k;
  for (const auto& [chave, valor] : objeto.items()) k.push_back(chave);
  return k;
}

// Waits until the log holds `trecho` `vezes` times.
bool espera_vezes(Processo& p, const std::string& trecho, int vezes, double segundos = 10) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  for (;;) {
    const std::string saida = p.saida();
    int n = 0;
    for (std::size_t i = saida.find(trecho); i != std::string::npos; i = saida.find(trecho, i + 1))
      ++n;
    if (n >= vezes) return true;
    if (std::chrono::steady_clock::now() > fim) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The source port of each reopening logged so far, in order.
std::vector<std::string> reaberturas(const Processo& p) {
  std::vector<std::string> portas;
  std::istringstream linhas(p.saida());
  const std::string fonte = "fonte TCP :";
  for (std::string l; std::getline(linhas, l);) {
    const std::size_t i = l.find(fonte);
    if (l.find("portas novas: ") != std::string::npos && i != std::string::npos)
      portas.push_back(l.substr(i + fonte.size(), 4));
  }
  return portas;
}

// An HTTP port that answers again, or gives up after `segundos`.
bool atende(const ServidorDeTeste& s, std::uint16_t porta, double segundos = 5) {
  const auto fim = std::chrono::steady_clock::now() + std::chrono::duration<double>(segundos);
  while (std::chrono::steady_clock::now() < fim) {
    try {
      ClienteHttp c(porta, "127.0.0.1", s.ns());
      return true;
    } catch (const std::system_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

TEST(Api, EstadoVinteMembrosEmOrdemECaboNuloPeloLoopback) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(na_rede(R"({"nome": "Sala"})"));
  s.rede().em(s.ns(), "ip route add default dev eth0");
  const Json e = json_de(pede(s, "GET", "/api/estado?t=1"));
  EXPECT_EQ(chaves(e),
            (std::vector<std::string>{
                "servico",  "versao",    "anunciado", "nomeAnunciado", "enderecoAnunciado",
                "cabo",     "enderecos", "eco",       "retransmissor", "bandeja",
                "gravavel", "config",    "ip",        "pid",           "noAr",
                "pedidos",  "desceu",    "subiu",     "serie",         "clientes"}));
  EXPECT_EQ(e["servico"], "kestrom");
  EXPECT_EQ(e["versao"], "1.3.0");
  EXPECT_EQ(e["anunciado"], false);
  EXPECT_TRUE(e["nomeAnunciado"].is_null());
  EXPECT_EQ(e["enderecoAnunciado"], "10.88.0.1");
  EXPECT_TRUE(e["cabo"].is_null());
  // A veth pair is no device the system calls physical.
  EXPECT_EQ(e["enderecos"], Json::parse(R"([{"ip": "10.88.0.1", "cabo": null, "virtual": true}])"));
  EXPECT_EQ(e["eco"], Json::parse(R"(["10.88.0.1", "127.0.0.1"])"));
  EXPECT_EQ(e["retransmissor"], Json::parse(R"({"enderecos": ["10.88.0.1"], "alocacoes": 0})"));
  EXPECT_EQ(e["bandeja"], Json::parse(R"({"nome": "Sala", "estado": "No ar · 10.88.0.1"})"));
  EXPECT_EQ(e["gravavel"], true);
  EXPECT_EQ(chaves(e["config"]), (std::vector<std::string>{"nome", "portaHttp", "portaEco",
                                                           "portaFonte", "turnPorta", "maxMb"}));
  EXPECT_EQ(e["config"]["nome"], "Sala");
  EXPECT_EQ(e["ip"], "10.88.0.1");
  EXPECT_TRUE(e["pid"].is_number_integer());
  EXPECT_TRUE(e["noAr"].is_number_integer());
  EXPECT_EQ(e["serie"].size(), 60u);
  EXPECT_TRUE(e["clientes"].is_array());
  // The relay's password leaves only through /api/turn.
  EXPECT_EQ(pede(s, "GET", "/api/estado")
                .corpo.find(json_de(pede(s, "GET", "/api/turn"))["senha"].get<std::string>()),
            std::string::npos);
}

TEST(Api, SemRedeOEstadoAindaResponde) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  const Json e = json_de(pede(s, "GET", "/api/estado"));
  EXPECT_TRUE(e["enderecoAnunciado"].is_null());
  EXPECT_EQ(e["enderecos"], Json::array());
  EXPECT_EQ(e["eco"], Json::parse(R"(["127.0.0.1"])"));
  EXPECT_EQ(e["retransmissor"], Json::parse(R"({"enderecos": [], "alocacoes": 0})"));
  EXPECT_EQ(e["bandeja"]["estado"], "Sem rede");
  EXPECT_EQ(e["ip"], "127.0.0.1");
  const Resposta turn = pede(s, "GET", "/api/turn");
  EXPECT_EQ(turn.codigo, 404);
  EXPECT_EQ(json_de(turn), Json::parse(R"({"erro": "retransmissor da perda indisponível"})"));
}

TEST(Api, CodigoEImagemDoCodigo) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(na_rede(R"({"nome": "Sala de estar", "portaEco": 9100})"));
  s.rede().em(s.ns(), "ip route add default dev eth0");
  const std::string texto = "kestrom://servidor?h=10.88.0.1&p=8787&e=9100&n=Sala%20de%20estar";
  EXPECT_EQ(json_de(pede(s, "GET", "/api/codigo")), Json({{"texto", texto}}));
  const Resposta qr = pede(s, "GET", "/api/qr.svg?t=12345");
  EXPECT_EQ(qr.codigo, 200);
  EXPECT_EQ(qr.cabecalho("Content-Type"), "image/svg+xml");
  EXPECT_EQ(qr.corpo, qr::qr_svg(texto));
}

TEST(Api, CredenciaisDoRetransmissorSoPelaRedeLocal) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(na_rede());
  s.rede().em(s.ns(), "ip route add default dev eth0");
  const std::string vizinho = s.rede().hospedeiro("vizinho", {"10.88.0.2/24"});
  const std::string celular = s.rede().hospedeiro("celular", {"100.64.0.2/10"});

  // Over loopback the outgoing address; over the network the address reached.
  for (const auto& [ns, ip] : {std::pair{s.ns(), std::string("127.0.0.1")},
                               std::pair{vizinho, std::string("10.88.0.1")}}) {
    ClienteHttp c(8787, ip, ns);
    const Resposta r = pede(c, "GET", "/api/turn");
    EXPECT_EQ(r.codigo, 200) << ip;
    const Json t = json_de(r);
    EXPECT_EQ(chaves(t), (std::vector<std::string>{"uri", "usuario", "senha"}));
    EXPECT_EQ(t["uri"], "10.88.0.1:3478");
    EXPECT_EQ(t["usuario"], "kestrom");
    EXPECT_TRUE(std::regex_match(t["senha"].get<std::string>(), std::regex("[0-9a-f]{32}")));
  }
  // A client that is not on the local network, even on an address the relay does not serve.
  ClienteHttp de_fora(8787, "100.64.0.1", celular);
  const Resposta r = pede(de_fora, "GET", "/api/turn");
  EXPECT_EQ(r.codigo, 404);
  EXPECT_EQ(json_de(r)["erro"], "retransmissor da perda indisponível");
}

TEST(Api, RotasPeloCaminhoExato) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  for (const auto& [metodo, alvo] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/painel/"},
                                                        {"GET", "/API/estado"},
                                                        {"GET", "/api/estado/"},
                                                        {"GET", "/api/config"},
                                                        {"POST", "/api/estado"},
                                                        {"PUT", "/api/estado"},
                                                        {"DELETE", "/api/config"},
                                                        {"GET", "/api/servidor"}}) {
    ClienteHttp c = s.cliente();
    const Resposta r = pede(c, metodo, alvo);
    EXPECT_EQ(r.codigo, 404) << metodo << " " << alvo;
    EXPECT_EQ(r.cabecalho("Connection"), "close");
    EXPECT_TRUE(c.fechou());
  }
}

// The panel and the engine are read from the program folder at each request;
// a file that is missing is an error answer and the server goes on.
TEST(Api, PainelEMotorLidosACadaPedido) {
  PRECISA_DE_NAMESPACES();
  PastaTemporaria pacote;
  const fs::path executavel = pacote.caminho() / "kestrom-server";
  fs::copy_file(KESTROM_EXECUTAVEL, executavel);
  fs::create_directories(pacote.caminho() / "programa" / "motor");
  const fs::path painel = pacote.caminho() / "programa" / "painel.html";
  std::ofstream(painel) << "<!DOCTYPE html><title>um</title>";
  ServidorDeTeste::Abertura a;
  a.executavel = executavel.string();
  ServidorDeTeste s(a);

  for (const std::string alvo : {"/", "/painel", "/painel?x=1"}) {
    const Resposta r = pede(s, "GET", alvo);
    EXPECT_EQ(r.codigo, 200);
    EXPECT_EQ(r.cabecalho("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.cabecalho("Cache-Control"), "no-store");
    EXPECT_EQ(r.corpo, "<!DOCTYPE html><title>um</title>");
  }
  std::ofstream(painel) << "<!DOCTYPE html><title>dois</title>";
  EXPECT_EQ(pede(s, "GET", "/").corpo, "<!DOCTYPE html><title>dois</title>");

  ClienteHttp c = s.cliente();
  const Resposta sem_motor = pede(c, "GET", "/motor/speedtest.js");
  EXPECT_EQ(sem_motor.codigo, 500);
  EXPECT_EQ(sem_motor.frase, "Internal Server Error");
  EXPECT_EQ(sem_motor.cabecalho("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(sem_motor.corpo.rfind("não consegui ler motor/speedtest.js: ", 0), 0)
      << sem_motor.corpo;
  EXPECT_TRUE(c.fechou());
  std::ofstream(pacote.caminho() / "programa" / "motor" / "speedtest.js")
      << "export default class {}\n";
  const Resposta motor = pede(s, "GET", "/motor/speedtest.js");
  EXPECT_EQ(motor.codigo, 200);
  EXPECT_EQ(motor.cabecalho("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(motor.corpo, "export default class {}\n");
}

// The panel's modules by their plain names only: no other name, folder or
// file of the computer is reached through their route.
TEST(Api, ModulosDoPainelSoPeloNome) {
  PRECISA_DE_NAMESPACES();
  PastaTemporaria pacote;
  const fs::path executavel = pacote.caminho() / "kestrom-server";
  fs::copy_file(KESTROM_EXECUTAVEL, executavel);
  fs::create_directories(pacote.caminho() / "programa" / "painel" / "sub");
  std::ofstream(pacote.caminho() / "programa" / "painel" / "formato_2.js")
      << "export const a = 1;\n";
  std::ofstream(pacote.caminho() / "programa" / "painel" / "sub" / "b.js") << "export {};\n";
  std::ofstream(pacote.caminho() / "programa" / "painel.html") << "<!DOCTYPE html>";
  std::ofstream(pacote.caminho() / "programa" / "segredo.js") << "export {};\n";
  ServidorDeTeste::Abertura a;
  a.executavel = executavel.string();
  ServidorDeTeste s(a);

  const Resposta r = pede(s, "GET", "/painel/formato_2.js");
  EXPECT_EQ(r.codigo, 200);
  EXPECT_EQ(r.cabecalho("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(r.corpo, "export const a = 1;\n");
  for (const std::string alvo :
       {"/painel/nao_ha.js", "/painel/Formato_2.js", "/painel/sub/b.js", "/painel/sub%2Fb.js",
        "/painel/../segredo.js", "/painel/%2E%2E%2Fsegredo.js", "/painel/..%5Csegredo.js",
        "/painel/.js", "/painel/formato_2.mjs", "/painel/formato_2.js%00", "/painel/sub"}) {
    ClienteHttp c = s.cliente();
    EXPECT_EQ(pede(c, "GET", alvo).codigo, 404) << alvo;
  }
}

TEST(Api, MotorDoPacoteServido) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  const Resposta r = pede(s, "GET", "/motor/speedtest.js");
  EXPECT_EQ(r.codigo, 200);
  EXPECT_EQ(r.corpo, le(fs::path(KESTROM_PROGRAMA) / "motor" / "speedtest.js"));
}

TEST(Api, ConfigRecusadaFechaAConexaoENadaMuda) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(na_rede(R"({"nome": "Sala"})"));
  const std::string celular = s.rede().hospedeiro("celular", {"100.64.0.2/10"});
  const std::string antes = le(s.pasta() / "servidor.json");

  ClienteHttp de_fora(8787, "100.64.0.1", celular);
  const Resposta r = pede(de_fora, "PUT", "/api/config", R"({"nome": "Outro"})");
  EXPECT_EQ(r.codigo, 403);
  EXPECT_EQ(json_de(r), Json::parse(R"({"erro": "só se altera a configuração pela rede local"})"));
  EXPECT_EQ(r.cabecalho("Connection"), "close");
  EXPECT_TRUE(de_fora.fechou());

  const struct {
    std::string corpo;
    std::string erro;
  } casos[] = {
      {"nome=Outro", "corpo não é JSON"},
      {R"({"portaHttp": 8787.0})", "portaHttp precisa ser um inteiro de 1024 a 65535"},
      {R"({"maxMb": 0, "nome": ""})", "maxMb precisa ser um inteiro de 1 a 1000"},
      {R"({"nome": "   "})", "nome precisa ter de 1 a 40 caracteres"},
      {R"({"portaFonte": 8787})", "HTTP e fonte TCP não podem usar a mesma porta"},
      {R"({"turnPorta": 9000})",
       "o eco e o retransmissor (os dois UDP) não podem usar a mesma porta"},
  };
  for (const auto& c : casos) {
    const Resposta recusa = pede(s, "PUT", "/api/config", c.corpo);
    EXPECT_EQ(recusa.codigo, 400) << c.corpo;
    EXPECT_EQ(json_de(recusa), Json({{"erro", c.erro}})) << c.corpo;
  }

  ClienteHttp sem_tamanho = s.cliente();
  sem_tamanho.envia("PUT /api/config HTTP/1.1\r\nHost: {host}\r\nContent-Length: dez\r\n\r\n{}");
  // A length that is not digits is the HTTP layer's framing error, for every route.
  const Resposta r2 = sem_tamanho.le_resposta();
  EXPECT_EQ(r2.codigo, 400);
  EXPECT_EQ(r2.frase, "Bad Content-Length ('dez')");
  EXPECT_TRUE(sem_tamanho.fechou());

  EXPECT_EQ(le(s.pasta() / "servidor.json"), antes);
  EXPECT_EQ(json_de(pede(s, "GET", "/api/estado"))["config"]["nome"], "Sala");
}

// The errors of the server's own making carry their code's phrase and, from
// the API, the JSON object with "erro".
TEST(Api, CorpoGrandeDemaisEArquivoIlegivelRespondemEmJson) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(R"({"nome": "Sala"})");
  ClienteHttp grande = s.cliente();
  grande.envia("PUT /api/config HTTP/1.1\r\nHost: {host}\r\nContent-Length: 70000\r\n\r\n{");
  const Resposta r = grande.le_resposta();
  EXPECT_EQ(r.codigo, 413);
  EXPECT_EQ(r.frase, "Payload Too Large");
  EXPECT_EQ(r.cabecalho("Connection"), "close");
  EXPECT_EQ(json_de(r),
            Json::parse(R"({"erro": "corpo grande demais: a configuração cabe em 64 KiB"})"));
  EXPECT_TRUE(grande.fechou());

  std::ofstream(s.pasta() / "servidor.json") << "{\"nome\": ";
  const Resposta ilegivel = pede(s, "PUT", "/api/config", R"({"maxMb": 3})");
  EXPECT_EQ(ilegivel.codigo, 500);
  EXPECT_EQ(ilegivel.frase, "Internal Server Error");
  EXPECT_TRUE(json_de(ilegivel)["erro"].is_string());
  EXPECT_EQ(le(s.pasta() / "servidor.json"), "{\"nome\": ");
  EXPECT_EQ(json_de(pede(s, "GET", "/api/estado"))["config"]["maxMb"], 250);
}

TEST(Api, ConfigSemObjetoEhMudancaVaziaESoMaxMbNaoReabre) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(R"({"nome": "Sala"})");
  for (const std::string corpo : {"[1, 2]", "7", ""}) {
    const Json r = json_de(pede(s, "PUT", "/api/config", corpo));
    EXPECT_EQ(chaves(r), (std::vector<std::string>{"config", "reinicia", "gravado"}));
    EXPECT_EQ(r["config"]["nome"], "Sala");
    EXPECT_EQ(r["reinicia"], false);
    EXPECT_EQ(r["gravado"], true);
  }
  // After a transfer coding the body still goes by its length, and nothing
  // after it is taken for a request.
  ClienteHttp codificado = s.cliente();
  codificado.envia(
      "PUT /api/config HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\nContent-Length: "
      "2\r\n\r\n{}"
      "GET /api/estado HTTP/1.1\r\nHost: {host}\r\n\r\n");
  EXPECT_EQ(codificado.le_resposta().codigo, 200);
  EXPECT_TRUE(codificado.fechou());

  const Json r = json_de(pede(s, "PUT", "/api/config", R"({"maxMb": 1, "outra": true})"));
  EXPECT_EQ(r["config"]["maxMb"], 1);
  EXPECT_EQ(r["reinicia"], false);
  // It applies to the next download at once.
  EXPECT_EQ(pede(s, "GET", "/__down?bytes=1000001").codigo, 400);
  EXPECT_NE(le(s.pasta() / "servidor.json").find("\"maxMb\": 1\n"), std::string::npos);
  // None of those changes reopened the services: a reopening asked for by
  // any of them would have come before those of the two changes below,
  // each of which reopens once.
  for (const std::string fonte : {"9101", "9001"}) {
    const Json m = json_de(pede(s, "PUT", "/api/config", R"({"portaFonte": )" + fonte + "}"));
    EXPECT_EQ(m["reinicia"], true);
    const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reaberturas(s.processo()).empty() || reaberturas(s.processo()).back() != fonte) {
      ASSERT_LT(std::chrono::steady_clock::now(), fim) << s.processo().saida();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(reaberturas(s.processo()), (std::vector<std::string>{"9101", "9001"}));
}

TEST(Api, PortaEmUsoEhRecusadaComChaveEValor) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  const plataforma::Soquete tcp = toma_porta(s.ns(), Protocolo::tcp, 8888);
  const plataforma::Soquete udp = toma_porta(s.ns(), Protocolo::udp, 4000);
  // The echo's own port is never probed: this server holds it.
  const Resposta r =
      pede(s, "PUT", "/api/config", R"({"turnPorta": 4000, "portaEco": 9000, "portaHttp": 8888})");
  EXPECT_EQ(r.codigo, 400);
  EXPECT_EQ(json_de(r)["erro"], "porta em uso por outro programa: portaHttp 8888, turnPorta 4000");
  EXPECT_EQ(json_de(pede(s, "PUT", "/api/config", R"({"portaEco": 9000})"))["reinicia"], false);
}

// The answer first, then the reopening: the launcher hears the new port,
// the new listener answers and the old one is gone.
TEST(Api, TrocaDePortaReabreNaPortaNova) {
  PRECISA_DE_NAMESPACES();
  CanalDeTeste canal;
  ServidorDeTeste s("{}", {"--aviso-fd", canal.descritor()});
  canal.fecha_escrita();
  const Json r =
      json_de(pede(s, "PUT", "/api/config", R"({"portaHttp": 8888, "portaFonte": 9101})"));
  EXPECT_EQ(r["reinicia"], true);
  EXPECT_EQ(r["config"]["portaHttp"], 8888);
  ASSERT_TRUE(
      espera_vezes(s.processo(),
                   "portas novas: painel e medida em http://127.0.0.1:8888 · eco UDP :9000 · "
                   "fonte TCP :9101 · retransmissor da perda UDP :3478\n",
                   1))
      << s.processo().saida();
  EXPECT_TRUE(atende(s, 8888));
  EXPECT_FALSE(atende(s, 8787, 0));
  EXPECT_NE(le(s.pasta() / "servidor.json").find("\"portaHttp\": 8888,\n"), std::string::npos);
  EXPECT_EQ(canal.ate("porta 8888\n"), "porta 8787\nporta 8888\n");
}

TEST(Api, NomeNovoReabreNasMesmasPortas) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(R"({"nome": "Sala"})");
  const Json r = json_de(pede(s, "PUT", "/api/config", R"({"nome": "  Cozinha  "})"));
  EXPECT_EQ(r["config"]["nome"], "Cozinha");
  EXPECT_EQ(r["reinicia"], true);
  // In force at once, before the reopening.
  EXPECT_EQ(json_de(pede(s, "GET", "/api/estado"))["config"]["nome"], "Cozinha");
  ASSERT_TRUE(
      espera_vezes(s.processo(), "portas novas: painel e medida em http://127.0.0.1:8787 ·", 1))
      << s.processo().saida();
  EXPECT_TRUE(atende(s, 8787));
  EXPECT_EQ(json_de(pede(s, "GET", "/api/codigo"))["texto"],
            "kestrom://servidor?h=127.0.0.1&p=8787&e=9000&n=Cozinha");
}

// Another program takes the new port between the answer and the reopening:
// the previous ports come back, in force and in the file.
TEST(Api, PortaTomadaAntesDaReaberturaVoltaAsAnteriores) {
  PRECISA_DE_NAMESPACES();
  CanalDeTeste canal;
  ServidorDeTeste s("{}", {"--aviso-fd", canal.descritor()});
  canal.fecha_escrita();
  ASSERT_EQ(pede(s, "PUT", "/api/config", R"({"portaHttp": 8888, "portaEco": 9100})").codigo, 200);
  const plataforma::Soquete intruso = toma_porta(s.ns(), Protocolo::tcp, 8888);
  ASSERT_TRUE(espera_vezes(s.processo(), "portas novas: ", 1)) << s.processo().saida();
  const std::string saida = s.processo().saida();
  // The system's words alone, without the name of the call that failed.
  const std::size_t voltando =
      saida.find("não consegui abrir as portas novas (" +
                 std::system_category().message(EADDRINUSE) + "); voltando às anteriores\n");
  ASSERT_NE(voltando, std::string::npos) << saida;
  EXPECT_LT(
      voltando,
      saida.find("portas novas: painel e medida em http://127.0.0.1:8787 · eco UDP :9000 · fonte "
                 "TCP :9001 · retransmissor da perda UDP :3478\n"));
  EXPECT_TRUE(atende(s, 8787));
  const Json e = json_de(pede(s, "GET", "/api/estado"));
  EXPECT_EQ(e["config"]["portaHttp"], 8787);
  EXPECT_EQ(e["config"]["portaEco"], 9000);
  EXPECT_NE(le(s.pasta() / "servidor.json").find("\"portaHttp\": 8787,\n  \"portaEco\": 9000,\n"),
            std::string::npos);
  EXPECT_EQ(canal.ate("porta 8787\nporta 8787\n"), "porta 8787\nporta 8787\n");
}

// Concurrent changes are applied one at a time: the file and the record in
// force end the same.
TEST(Api, UmaMudancaDeCadaVez) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s;
  std::vector<std::thread> clientes;
  for (int i = 0; i < 8; ++i)
    clientes.emplace_back([&s, i] {
      ClienteHttp c = s.cliente();
      for (int k = 0; k < 10; ++k)
        pede(c, "PUT", "/api/config", "{\"maxMb\": " + std::to_string(1 + i * 10 + k) + "}");
    });
  for (auto& c : clientes) c.join();
  const int em_vigor = json_de(pede(s, "GET", "/api/estado"))["config"]["maxMb"];
  EXPECT_NE(le(s.pasta() / "servidor.json").find("\"maxMb\": " + std::to_string(em_vigor) + "\n"),
            std::string::npos);
}

TEST(Api, DesligarSoPeloProprioPainel) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste s(na_rede());
  const std::string celular = s.rede().hospedeiro("celular", {"100.64.0.2/10"});
  ClienteHttp de_fora(8787, "100.64.0.1", celular);
  ClienteHttp nulo = s.cliente();
  ClienteHttp outra_origem = s.cliente();
  for (auto [c, origem] :
       {std::pair{&de_fora, std::string()}, std::pair{&nulo, std::string("Origin: null\r\n")},
        std::pair{&outra_origem, std::string("Origin: http://localhost:8787\r\n")}}) {
    const Resposta r = pede(*c, "DELETE", "/api/servidor", {}, origem);
    EXPECT_EQ(r.codigo, 403) << origem;
    EXPECT_EQ(json_de(r)["erro"], "só se desliga o servidor pelo próprio painel, na rede local");
    EXPECT_EQ(r.cabecalho("Connection"), "close") << origem;
    EXPECT_TRUE(c->fechou());
  }
  EXPECT_FALSE(s.processo().espera_fim(0.5));

  // The panel goes on polling on its keep-alive connection while the server
  // goes away: its connection thread must not outlive what it reads.
  std::atomic<bool> parou{false};
  std::thread painel([&s, &parou] {
    ClienteHttp p = s.cliente();
    try {
      while (!parou) pede(p, "GET", "/api/estado");
    } catch (const std::exception&) {
      // The server closed the connection on its way out.
    }
  });

  // A command-line client sends no Origin.
  ClienteHttp terminal = s.cliente();
  const Resposta r = pede(terminal, "DELETE", "/api/servidor");
  EXPECT_EQ(r.codigo, 200);
  EXPECT_EQ(json_de(r), Json::parse(R"({"desligando": true})"));
  EXPECT_EQ(s.processo().espera_fim(10), 0);
  parou = true;
  painel.join();
}

}  // namespace
}  // namespace teste
