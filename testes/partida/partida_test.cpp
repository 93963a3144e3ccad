#include "servidor/partida/partida.h"

#include <gtest/gtest.h>

#include "servidor/partida/canal_do_lancador.h"

namespace servidor {
namespace {

const std::string CABECA = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";

TEST(JaNoAr, VereditoSobreOQueChegou) {
  const std::string estado = R"({"servico": "kestrom", "versao": "1.3.0"})";
  const std::string tamanho = "Content-Length: " + std::to_string(estado.size()) + "\r\n\r\n";
  const struct {
    std::string recebido;
    bool fechou;
    Veredito esperado;
  } casos[] = {
      {CABECA + tamanho + estado, false, Veredito::kestrom},
      {CABECA + "content-length:  " + std::to_string(estado.size()) + "\r\n\r\n" + estado, false,
       Veredito::kestrom},
      {"HTTP/1.0 200 OK\r\n\r\n" + estado, true, Veredito::kestrom},  // the body runs to the close
      {"HTTP/1.0 200 OK\r\n\r\n" + estado, false, Veredito::falta},
      {CABECA + tamanho + estado.substr(0, 10), false, Veredito::falta},
      {CABECA + tamanho + estado.substr(0, 10), true, Veredito::outro},
      {CABECA, false, Veredito::falta},
      {CABECA, true, Veredito::outro},
      {"", true, Veredito::outro},
      {"HTTP/1.1 404 Not Found\r\n" + tamanho + estado, false, Veredito::outro},
      {"HTTP/1.1 2000 OK\r\n" + tamanho + estado, false, Veredito::outro},
      {CABECA + "Content-Length: 16\r\n\r\n{\"servico\": \"x\"}", false, Veredito::outro},
      {CABECA + "Content-Length: 2\r\n\r\n[]", false, Veredito::outro},
      {CABECA + "Content-Length: 24\r\n\r\n[{\"servico\": \"kestrom\"}]", false, Veredito::outro},
      {CABECA + "Content-Length: 21\r\n\r\n{\"servico\": \"kestrom\"", false, Veredito::outro},
      {CABECA + "Content-Length: x\r\n\r\n" + estado, true, Veredito::outro},
      {"SSH-2.0-OpenSSH_9.2\r\n", true, Veredito::outro},
  };
  for (const auto& c : casos)
    EXPECT_EQ(veredito_do_estado(c.recebido, c.fechou), c.esperado) << c.recebido;
}

TEST(JaNoAr, PortaSemServidorOuForaDaFaixa) {
  EXPECT_FALSE(ja_no_ar(0));
  EXPECT_FALSE(ja_no_ar(70000));
}

TEST(TextoDasPortas, SeparadosPorPontoMedio) {
  Configuracao c;
  c.portaHttp = 8888;
  EXPECT_EQ(texto_das_portas(c, "192.168.0.20"),
            "painel e medida em http://192.168.0.20:8888 · eco UDP :9000 · fonte TCP :9001 · "
            "retransmissor da "
            "perda UDP :3478");
}

TEST(CanalDoLancador, UmaLinhaPorMensagem) {
  EXPECT_EQ(linha_do_lancador("porta 8787"), "porta 8787\n");
  EXPECT_EQ(linha_do_lancador("erro a\nb\n"), "erro a b \n");
  EXPECT_EQ(linha_do_lancador(""), "\n");
}

}  // namespace
}  // namespace servidor
