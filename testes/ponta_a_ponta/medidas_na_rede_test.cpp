// The measurement history as its clients see it, against the real
// executable on a test host of its own: storing a run, its refusals, the
// list, the clearing, a read-only stick, the cap, and a file that survives
// the process being killed in the middle of its writes.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "apoio/pasta_so_de_leitura.h"
#include "apoio/rede_de_teste.h"
#include "apoio/servidor_de_teste.h"
#include "servidor/api/historico.h"
#include "servidor/api/medicao.h"
#include "servidor/config/json_texto.h"

namespace teste {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The server's host has a private address; "celular" a shared-space one,
// which is not local.
const std::vector<std::string> ENDERECOS = {"10.88.0.1/24", "100.64.0.1/10"};

std::string corrida(const std::string& lugar, double mbps = 90) {
  return servidor::json_texto(
      Json{{"lugar", lugar},
           {"resumo", {{"download", mbps * 1e6}, {"upload", 40e6}, {"latency", 3.5}}},
           {"notas", {{"rtc", {{"points", 40}, {"classificationName", "great"}}}}},
           {"duracao", 22.5}});
}

Resposta pede(ClienteHttp& c, const std::string& metodo, const std::string& alvo,
              const std::string& corpo = {}, const std::string& cabecalhos = {}) {
  std::string pedido = metodo + " " + alvo + " HTTP/1.1\r\nHost: {host}\r\n" + cabecalhos;
  if (metodo == "POST") pedido += "Content-Length: " + std::to_string(corpo.size()) + "\r\n";
  c.envia(pedido + "\r\n" + corpo);
  return c.le_resposta();
}

Json json_de(const Resposta& r) {
  EXPECT_EQ(r.cabecalho("Content-Type"), "application/json; charset=utf-8");
  return Json::parse(r.corpo);
}

Json medidas(ClienteHttp& c) { return json_de(pede(c, "GET", "/api/medidas"))["medidas"]; }

std::string le(const fs::path& arquivo) {
  std::ifstream f(arquivo, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> linhas_de(const std::string& texto) {
  std::vector<std::string> v;
  std::istringstream s(texto);
  for (std::string l; std::getline(s, l);) v.push_back(l);
  return v;
}

// A server started anew over the same data folder; waits for its port.
std::unique_ptr<Processo> reinicia(const ServidorDeTeste& s) {
  auto p = std::make_unique<Processo>(s.comando(), s.ns());
  // Generous: a sanitizer's build reading a full history on a busy machine
  // is slow to start, and what is tested is what it reads back.
  const auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    try {
      s.cliente();
      return p;
    } catch (const std::system_error&) {
      if (std::chrono::steady_clock::now() > fim || p->espera_fim(0))
        throw std::runtime_error("o servidor não voltou:\n" + p->saida());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

TEST(MedidasNaRede, AsRespostasComoOClienteAsVe) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste::Abertura a;
  a.enderecos = ENDERECOS;
  ServidorDeTeste s(a);
  s.rede().em(s.ns(), "ip route add default dev eth0");
  const std::string celular = s.rede().hospedeiro("celular", {"100.64.0.2/10"});
  const std::string vizinho = s.rede().hospedeiro("vizinho", {"10.88.0.2/24"});
  const std::string pelo_painel = "só se guarda uma medida pelo painel, na rede local";

  ClienteHttp c(8787, "10.88.0.1", vizinho);
  const Resposta boa =
      pede(c, "POST", "/api/medidas", corrida("  Sala  "), "Origin: http://10.88.0.1:8787\r\n");
  ASSERT_EQ(boa.codigo, 200) << boa.corpo;
  const Json guardada = json_de(boa);
  EXPECT_EQ(guardada["gravado"], true);
  const Json& m = guardada["medida"];
  std::vector<std::string> chaves;
  for (const auto& [k, v] : m.items()) chaves.push_back(k);
  EXPECT_EQ(chaves, (std::vector<std::string>{"quando", "lugar", "cliente", "servidor", "endereco",
                                              "cabo", "duracao", "resumo", "notas"}));
  EXPECT_EQ(m["lugar"], "Sala");
  EXPECT_EQ(m["cliente"], "10.88.0.2");
  EXPECT_EQ(m["servidor"], json_de(pede(c, "GET", "/api/estado"))["config"]["nome"]);
  EXPECT_EQ(m["endereco"], "10.88.0.1");
  EXPECT_TRUE(m["cabo"].is_null());  // a veth is no adapter the system calls physical
  EXPECT_EQ(m["resumo"]["download"], 90e6);
  // What the engine did not measure is null, never a 0 that looks measured.
  EXPECT_EQ(m["resumo"].size(), 9u);
  EXPECT_TRUE(m["resumo"]["upLoadedLatency"].is_null());
  EXPECT_TRUE(m["resumo"]["packetLoss"].is_null());
  EXPECT_FALSE(m.contains("aoMesmoTempo"));
  EXPECT_TRUE(std::regex_match(m["quando"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  // The connection stays open, and the file holds the line.
  EXPECT_EQ(medidas(c), Json::array({m}));
  EXPECT_EQ(le(s.pasta() / "medidas.jsonl"), servidor::json_texto(m) + "\n");

  const struct {
    std::string nome;
    std::string ns, ip;
    std::string cabecalhos, corpo;
    int codigo;
    std::string erro;  // empty: the standard error response
    bool fecha;
  } casos[] = {
      {"membro ruim", vizinho, "10.88.0.1", "", R"({"resumo": {"download": -1}})", 400,
       "resumo.download precisa ser um número finito e não negativo", false},
      {"membro desconhecido", vizinho, "10.88.0.1", "",
       R"({"resumo": {}, "notas": {}, "duracao": 1, "aparelho": "x"})", 400,
       "membro desconhecido: \"aparelho\"", false},
      {"não é JSON", vizinho, "10.88.0.1", "", "lugar=Sala", 400, "corpo não é JSON", false},
      {"lugar com quebra de linha", vizinho, "10.88.0.1", "", corrida("Térreo\nfundos"), 400,
       "lugar não pode ter quebra de linha, tabulação nem outro caractere de controle", false},
      {"grande demais", vizinho, "10.88.0.1", "", std::string(16385, ' '), 413,
       "medida grande demais: o limite é de 16 KiB", true},
      {"de fora da rede local", celular, "100.64.0.1", "", corrida("Rua"), 403, pelo_painel, true},
      {"de outro site", vizinho, "10.88.0.1", "Origin: http://exemplo.com.br\r\n", corrida("X"),
       403, pelo_painel, true},
      {"origem opaca", vizinho, "10.88.0.1", "Origin: null\r\n", corrida("X"), 403, pelo_painel,
       true},
  };
  for (const auto& k : casos) {
    ClienteHttp d(8787, k.ip, k.ns);
    const Resposta r = pede(d, "POST", "/api/medidas", k.corpo, k.cabecalhos);
    EXPECT_EQ(r.codigo, k.codigo) << k.nome;
    EXPECT_EQ(json_de(r), Json({{"erro", k.erro}})) << k.nome;
    if (k.fecha)
      EXPECT_TRUE(d.fechou()) << k.nome;
    else
      EXPECT_EQ(pede(d, "GET", "/api/medidas/versao").codigo, 200) << k.nome;
  }
  // 16 KiB exactly is read; the panel's page and a listed origin may store.
  std::string cheia = corrida("Cozinha");
  cheia.insert(1, 16384 - cheia.size(), ' ');
  EXPECT_EQ(pede(c, "POST", "/api/medidas", cheia, "Origin: http://localhost:8790\r\n").codigo,
            200);
  EXPECT_EQ(medidas(c).size(), 2u);

  // A transfer coding is not followed: the body goes by its length and the
  // connection closes after the answer.
  ClienteHttp t(8787, "10.88.0.1", vizinho);
  const std::string corpo = corrida("Quarto");
  t.envia(
      "POST /api/medidas HTTP/1.1\r\nHost: {host}\r\nTransfer-Encoding: chunked\r\n"
      "Content-Length: " +
      std::to_string(corpo.size()) + "\r\n\r\n" + corpo);
  EXPECT_EQ(t.le_resposta().codigo, 200);
  EXPECT_TRUE(t.fechou());

  // Clearing: from the local network, with no foreign Origin.
  const std::string versao = json_de(pede(c, "GET", "/api/medidas/versao"))["versao"];
  for (const auto& [ns, ip, origem] :
       {std::tuple{celular, std::string("100.64.0.1"), std::string()},
        std::tuple{vizinho, std::string("10.88.0.1"), std::string("Origin: null\r\n")},
        std::tuple{vizinho, std::string("10.88.0.1"),
                   std::string("Origin: http://localhost:8790\r\n")}}) {
    ClienteHttp d(8787, ip, ns);
    const Resposta r = pede(d, "DELETE", "/api/medidas", {}, origem);
    EXPECT_EQ(r.codigo, 403) << ip << origem;
    EXPECT_EQ(json_de(r)["erro"], "só se apaga o histórico pelo próprio painel, na rede local");
    EXPECT_TRUE(d.fechou());
  }
  EXPECT_EQ(medidas(c).size(), 3u);
  EXPECT_EQ(json_de(pede(c, "GET", "/api/medidas/versao"))["versao"], versao);
  const Resposta apagou =
      pede(c, "DELETE", "/api/medidas", {}, "Origin: http://10.88.0.1:8787\r\n");
  EXPECT_EQ(apagou.codigo, 200);
  EXPECT_EQ(json_de(apagou), Json({{"gravado", true}}));
  EXPECT_EQ(json_de(pede(c, "GET", "/api/medidas")),
            Json::parse(R"({"medidas": [], "gravado": true})"));
  EXPECT_NE(json_de(pede(c, "GET", "/api/medidas/versao"))["versao"], versao);
  EXPECT_EQ(le(s.pasta() / "medidas.jsonl"), "");
  // The state keeps its twenty members.
  EXPECT_EQ(json_de(pede(c, "GET", "/api/estado")).size(), 20u);
}

TEST(MedidasNaRede, PendriveSoDeLeituraGuardaNaMemoria) {
  PRECISA_DE_NAMESPACES();
  RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("servidor", {});
  PastaTemporaria dados;
  const std::string antiga = servidor::json_texto(*servidor::le_registro(
      R"({"quando": "2026-01-02T03:04:05Z", "lugar": "Sala", "cliente": "10.0.0.5", "servidor": "S", )"
      R"("endereco": null, "cabo": 0, "duracao": 20, "resumo": {}, "notas": {}})"));
  std::ofstream(dados.caminho() / "medidas.jsonl") << antiga << "\n";
  com_pasta_so_de_leitura(dados.caminho(), [&] {
    Processo p({KESTROM_EXECUTAVEL, "--dados", dados.caminho().string(), "--sem-anuncio",
                "--sem-navegador"},
               ns);
    ASSERT_TRUE(p.espera_saida_com("Kestrom servidor", 10)) << p.saida();
    ClienteHttp c(8787, "127.0.0.1", ns);
    const Json lida = json_de(pede(c, "GET", "/api/medidas"));
    EXPECT_EQ(lida["gravado"], false);
    EXPECT_EQ(lida["medidas"], Json::array({Json::parse(antiga)}));
    const Resposta r = pede(c, "POST", "/api/medidas", corrida("Quarto"));
    EXPECT_EQ(r.codigo, 200);
    EXPECT_EQ(json_de(r)["gravado"], false);
    const Json depois = medidas(c);
    ASSERT_EQ(depois.size(), 2u);
    EXPECT_EQ(depois[0]["lugar"], "Quarto");
    EXPECT_EQ(p.saida().find("histórico não foi gravado"), std::string::npos) << p.saida();
    EXPECT_EQ(json_de(r)["aviso"],
              "a pasta do servidor não aceita gravação (pendrive só de leitura ou protegido): as "
              "medidas valem só até desligar o servidor");
    // Clearing empties the list, and says that the stick keeps the runs.
    const Json apagou = json_de(pede(c, "DELETE", "/api/medidas"));
    EXPECT_EQ(apagou["gravado"], false);
    EXPECT_EQ(apagou["aviso"],
              "não consegui apagar as medidas do pendrive (ele não aceita gravação): elas saíram "
              "da lista agora, mas voltam quando o servidor abrir de novo");
    EXPECT_EQ(json_de(pede(c, "GET", "/api/medidas"))["aviso"], apagou["aviso"]);
  });
  EXPECT_EQ(le(dados.caminho() / "medidas.jsonl"), antiga + "\n");
}

// A stick that fills up while runs arrive: the answer says it is full, not
// that it takes no writes; the runs stay in memory.
TEST(MedidasNaRede, PendriveCheioDizQueEstaCheio) {
  PRECISA_DE_NAMESPACES();
  RedeDeTeste rede;
  const std::string ns = rede.hospedeiro("servidor", {});
  PastaTemporaria dados;
  const std::string cheio =
      "o pendrive (ou o disco) do servidor está cheio: as medidas valem só até desligar o servidor";
  com_pasta_pequena(dados.caminho(), 64 * 1024, [&] {
    std::size_t gravadas = 0;
    {
      Processo p({KESTROM_EXECUTAVEL, "--dados", dados.caminho().string(), "--sem-anuncio",
                  "--sem-navegador"},
                 ns);
      ASSERT_TRUE(p.espera_saida_com("Kestrom servidor", 10)) << p.saida();
      ClienteHttp c(8787, "127.0.0.1", ns);
      // A place of 40 letters makes each line some 700 bytes: 64 KiB fill up
      // within 100 runs.
      const std::string lugar(40, 'x');
      Json r;
      int n = 0;
      for (; n < 200; ++n) {
        r = json_de(pede(c, "POST", "/api/medidas", corrida(lugar)));
        if (r["gravado"] == false) break;
      }
      ASSERT_LT(n, 200);
      gravadas = static_cast<std::size_t>(n);
      EXPECT_EQ(r["aviso"], cheio);
      EXPECT_EQ(medidas(c).size(), gravadas + 1);
      const Json lista = json_de(pede(c, "GET", "/api/medidas"));
      EXPECT_EQ(lista["gravado"], false);
      EXPECT_EQ(lista["aviso"], cheio);
    }
    // Started on the stick filled to the last byte, it still says why.
    roda("dd if=/dev/zero of='" + (dados.caminho() / "enche").string() +
         "' bs=4096 2>/dev/null || true");
    Processo p({KESTROM_EXECUTAVEL, "--dados", dados.caminho().string(), "--sem-anuncio",
                "--sem-navegador"},
               ns);
    ASSERT_TRUE(p.espera_saida_com("Kestrom servidor", 10)) << p.saida();
    ClienteHttp c(8787, "127.0.0.1", ns);
    const Json lista = json_de(pede(c, "GET", "/api/medidas"));
    EXPECT_EQ(lista["medidas"].size(), gravadas);
    if (lista["gravado"] == false) {
      EXPECT_EQ(lista["aviso"], cheio);
    }
    const Json r = json_de(pede(c, "POST", "/api/medidas", corrida("Sala")));
    EXPECT_EQ(r["gravado"], false);
    EXPECT_EQ(r["aviso"], cheio);
  });
}

// Two devices measuring at once: the run posted while the other's traffic
// shared the link carries the mark; the list and the file keep it.
TEST(MedidasNaRede, OutroAparelhoMediuAoMesmoTempo) {
  PRECISA_DE_NAMESPACES();
  ServidorDeTeste::Abertura a;
  a.enderecos = {"10.88.0.1/24"};
  ServidorDeTeste s(a);
  const std::string vizinho = s.rede().hospedeiro("vizinho", {"10.88.0.2/24"});
  const std::string outro = s.rede().hospedeiro("outro", {"10.88.0.3/24"});
  ClienteHttp c(8787, "10.88.0.1", vizinho);
  // Its own measuring is no other device's.
  ASSERT_EQ(pede(c, "GET", "/__down?bytes=1000").codigo, 200);
  const Json sozinho = json_de(pede(c, "POST", "/api/medidas", corrida("Sala")))["medida"];
  EXPECT_FALSE(sozinho.contains("aoMesmoTempo"));
  s.rede().em(outro, "curl -sf -o /dev/null 'http://10.88.0.1:8787/__down?bytes=100000'");
  const Json junto = json_de(pede(c, "POST", "/api/medidas", corrida("Sala")))["medida"];
  EXPECT_EQ(junto["aoMesmoTempo"], true);
  EXPECT_EQ(medidas(c)[0], junto);
  EXPECT_EQ(linhas_de(le(s.pasta() / "medidas.jsonl")).back(), servidor::json_texto(junto));
}

// Lines as the server writes them, for a file made before it starts.
std::string linha(int n) {
  return servidor::json_texto(servidor::registro_da_medida(
      std::get<Json>(servidor::confere_medida(Json::parse(corrida("p" + std::to_string(n))))),
      {"2026-12-18T20:00:00Z", "10.88.0.2", "Sala", "10.88.0.1", 1}));
}

TEST(MedidasNaRede, ACorridaDeNumero2001TiraAMaisAntiga) {
  PRECISA_DE_NAMESPACES();
  std::string texto;
  for (int i = 0; i < 2000; ++i) texto += linha(i) + "\n";
  ServidorDeTeste s;
  std::ofstream(s.pasta() / "medidas.jsonl") << texto;
  s.processo().sinal(SIGKILL);
  s.processo().espera_fim(10);
  const auto p = reinicia(s);
  ClienteHttp c = s.cliente();
  EXPECT_EQ(medidas(c).size(), 2000u);
  ASSERT_EQ(pede(c, "POST", "/api/medidas", corrida("p2000")).codigo, 200);
  const Json m = medidas(c);
  ASSERT_EQ(m.size(), 2000u);
  EXPECT_EQ(m.front()["lugar"], "p2000");
  EXPECT_EQ(m.back()["lugar"], "p1");
  const std::vector<std::string> linhas = linhas_de(le(s.pasta() / "medidas.jsonl"));
  ASSERT_EQ(linhas.size(), 2000u);
  EXPECT_EQ(linhas.front(), linha(1));
  EXPECT_EQ(Json::parse(linhas.back())["lugar"], "p2000");
}

// Kills the server `voltas` times while runs arrive one after another over
// a history that starts with `previas` runs. Every start must read the
// history back, holding a suffix of the runs sent with every confirmed one
// in it; returns how many starts found a torn last line.
int mata_durante_gravacoes(int previas, int voltas) {
  ServidorDeTeste s;
  const fs::path arquivo = s.pasta() / "medidas.jsonl";
  s.processo().sinal(SIGKILL);
  s.processo().espera_fim(10);
  {
    std::string texto;
    for (int i = 0; i < previas; ++i) texto += linha(i) + "\n";
    std::ofstream(arquivo) << texto;
  }
  int enviadas = previas;     // runs numbered 0 .. enviadas - 1 have been sent
  int confirmadas = previas;  // and 0 .. confirmadas - 1 answered 200
  std::mt19937 sorte(17);
  std::uniform_int_distribution<int> espera_ms(0, 10);
  int cortadas = 0, sem_resposta = 0;
  for (int volta = 0;; ++volta) {
    // Before the server reads it: torn, if at all, only at the end.
    const std::vector<std::string> linhas = linhas_de(le(arquivo));
    for (std::size_t i = 0; i + 1 < linhas.size(); ++i)
      EXPECT_TRUE(Json::accept(linhas[i])) << "volta " << volta << ", linha " << i;
    if (!linhas.empty() && !Json::accept(linhas.back())) ++cortadas;

    const auto p = reinicia(s);
    ClienteHttp c = s.cliente();
    const Json m = medidas(c);
    const int ultima = m.empty() ? -1 : std::stoi(m[0]["lugar"].get<std::string>().substr(1));
    EXPECT_GE(ultima, confirmadas - 1) << "volta " << volta;
    EXPECT_LT(ultima, enviadas) << "volta " << volta;
    EXPECT_EQ(m.size(),
              std::min<std::size_t>(servidor::MAX_MEDIDAS, static_cast<std::size_t>(ultima + 1)));
    for (std::size_t i = 0; i < m.size(); ++i)
      if (m[i]["lugar"] != "p" + std::to_string(ultima - static_cast<int>(i))) {
        ADD_FAILURE() << "volta " << volta << ": " << m[i]["lugar"] << " na posição " << i;
        break;
      }
    if (testing::Test::HasFailure() || volta == voltas) break;
    if (ultima >= confirmadas) ++sem_resposta;  // killed between the write and the answer
    enviadas = confirmadas = ultima + 1;

    std::atomic<bool> parar{false};
    std::thread cliente([&] {
      try {
        while (!parar) {
          ++enviadas;
          const std::string corpo = corrida("p" + std::to_string(enviadas - 1));
          if (pede(c, "POST", "/api/medidas", corpo).codigo != 200) return;
          ++confirmadas;
        }
      } catch (const std::exception&) {
        // killed under it
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(espera_ms(sorte)));
    p->sinal(SIGKILL);
    p->espera_fim(10);
    parar = true;
    cliente.join();
  }
  EXPECT_EQ(le(arquivo).back(), '\n');
  std::printf("%d medidas enviadas; %d mortes entre a gravação e a resposta\n", enviadas - previas,
              sem_resposta);
  return cortadas;
}

TEST(MedidasNaRede, ArquivoSobreviveA200KillsNoMeioDasGravacoes) {
  PRECISA_DE_NAMESPACES();
  std::printf("%d partidas com a última linha cortada\n", mata_durante_gravacoes(0, 200));
}

// At the cap every run rewrites the file whole: the kill meets the atomic
// replace instead of the append.
TEST(MedidasNaRede, ArquivoNoLimiteSobreviveAKillsNaReescrita) {
  PRECISA_DE_NAMESPACES();
  mata_durante_gravacoes(1990, 20);
}

}  // namespace
}  // namespace teste
