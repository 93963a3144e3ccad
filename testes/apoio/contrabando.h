// Requests that a proxy in front could frame otherwise than the server, each
// followed on the same keep-alive connection by a request of its own: the
// bytes that a proxy would take for the first request's body hold a third,
// hidden request, which must never be answered. Shared by the handler's
// tests and the black-box tests of the executable, so that both hold the
// same rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "apoio/cliente_http.h"

namespace teste {

struct Contrabando {
  std::string nome;
  std::string pedido;  // head and body, before the request that follows
  int codigo;          // the first answer
  bool fecha;          // the connection closes after it; else the next request is answered
};

inline std::string download(int bytes, const std::string& host) {
  return "GET /__down?bytes=" + std::to_string(bytes) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

// The rows for a server that answers to `host` ("<ip>:<port>"). The hidden
// request is a download of 5 bytes, so an answer of 5 bytes was smuggled.
inline std::vector<Contrabando> contrabandos(const std::string& host) {
  const std::string escondido = download(5, host);
  const std::string n = std::to_string(escondido.size());
  char em_hex[8];
  std::snprintf(em_hex, sizeof em_hex, "%zx", escondido.size());
  const std::string cabeca = " HTTP/1.1\r\nHost: " + host + "\r\n";
  const std::string ate_o_escondido = "Content-Length: " + n + "\r\n\r\n" + escondido;
  return {
      {"comprimento com sinal",
       "POST /__up" + cabeca + "Content-Length: +" + n + "\r\n\r\n" + escondido, 400, true},
      {"linha sem dois-pontos", "POST /__up" + cabeca + "Xfoo bar\r\n" + ate_o_escondido, 400,
       true},
      {"CR sozinho", "POST /__up" + cabeca + "X: 1\rContent-Length: " + n + "\r\n\r\n" + escondido,
       400, true},
      {"nome que não é token",
       "POST /__up" + cabeca + "Content(Length: " + n + "\r\n\r\n" + escondido, 400, true},
      {"codificação em duas linhas",
       "POST /__up" + cabeca +
           "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n" + escondido,
       501, true},
      // Bodies on methods whose routes take none are read and dropped.
      {"GET com corpo", "GET /__down?bytes=3" + cabeca + ate_o_escondido, 200, false},
      {"GET com corpo em blocos",
       "GET /__down?bytes=3" + cabeca + "Transfer-Encoding: chunked\r\n\r\n" + em_hex + "\r\n" +
           escondido + "\r\n0\r\n\r\n",
       200, false},
      {"OPTIONS com corpo", "OPTIONS /__down" + cabeca + ate_o_escondido, 204, false},
  };
}

// Sends the row and a download of 7 bytes on one connection, and checks
// what comes back.
inline void confere_contrabando(ClienteHttp& c, const Contrabando& caso, const std::string& host) {
  SCOPED_TRACE(caso.nome);
  c.envia(caso.pedido + download(7, host));
  const Resposta r = c.le_resposta();
  EXPECT_EQ(r.codigo, caso.codigo);
  if (caso.fecha) {
    EXPECT_EQ(r.cabecalho("Connection"), "close");
    EXPECT_TRUE(c.fechou());
    return;
  }
  EXPECT_NE(r.cabecalho("Content-Length"), "5");
  const Resposta seguinte = c.le_resposta();
  EXPECT_EQ(seguinte.codigo, 200);
  EXPECT_EQ(seguinte.corpo, std::string(7, '\0'));
}

}  // namespace teste
