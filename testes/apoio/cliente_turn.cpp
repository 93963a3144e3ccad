#include "apoio/cliente_turn.h"

#include <gtest/gtest.h>

#include <array>

#include "plataforma/cripto.h"
#include "plataforma/relogio.h"

namespace teste {

using namespace canais;

namespace {

Bytes texto(std::string_view t) { return {t.begin(), t.end()}; }

}  // namespace

ClienteTurn::ClienteTurn(const std::string& ip_local, plataforma::Transporte servidor,
                         std::string senha)
    : _soquete(plataforma::Soquete::udp()),
      _servidor(std::move(servidor)),
      _credencial{"kestrom", "kestrom", "", chave_de("kestrom", "kestrom", senha)} {
  _soquete.liga(ip_local, 0);
}

void ClienteTurn::envia(Vista bytes) { _soquete.envia_para(std::as_bytes(bytes), _servidor); }

std::optional<Bytes> ClienteTurn::recebe(double segundos) {
  const double fim = plataforma::monotonico() + segundos;
  Bytes b(65536);
  for (;;) {
    const plataforma::Soquete* const s[] = {&_soquete};
    const double resta = fim - plataforma::monotonico();
    if (resta <= 0 || plataforma::prontos_para_ler(s, resta).empty()) return std::nullopt;
    plataforma::Transporte origem;
    if (const auto n = _soquete.recebe_de(std::as_writable_bytes(std::span(b)), origem)) {
      b.resize(*n);
      return b;
    }
  }
}

Bytes ClienteTurn::pede(std::uint16_t metodo, Campos campos, bool assinado,
                        std::optional<Transacao> tid) {
  if (!tid) {
    tid.emplace();
    plataforma::bytes_aleatorios(*tid);
  }
  if (assinado) {
    campos.push_back({A_USUARIO, texto(_credencial.usuario)});
    campos.push_back({A_REALM, texto(_credencial.realm)});
    campos.push_back({A_NONCE, texto(_credencial.nonce)});
  }
  const Bytes pedido = _monta(metodo, *tid, campos,
                              assinado ? std::optional<Vista>(_credencial.chave) : std::nullopt);
  envia(pedido);
  const double fim = plataforma::monotonico() + 2.0;
  while (plataforma::monotonico() < fim) {
    std::optional<Bytes> d = recebe(fim - plataforma::monotonico());
    if (!d) break;
    const Datagrama r = analisa(*d);
    if (const auto* m = std::get_if<Mensagem>(&r); m && m->tid == *tid) return *d;
  }
  ADD_FAILURE() << "sem resposta ao método " << metodo;
  return {};
}

void ClienteTurn::aprende_nonce() {
  const Bytes d = pede(ALLOCATE, {{A_TRANSPORTE, {17, 0, 0, 0}}}, false);
  const Mensagem m = mensagem(d);
  ASSERT_EQ(codigo_de_erro(m), 401);
  const Bytes nonce = valor(m, A_NONCE);
  _credencial.nonce.assign(nonce.begin(), nonce.end());
}

plataforma::Transporte ClienteTurn::aloca() {
  if (_credencial.nonce.empty()) aprende_nonce();
  const Bytes d = pede(ALLOCATE, {{A_TRANSPORTE, {17, 0, 0, 0}}});
  const Mensagem m = mensagem(d);
  if (m.classe != C_SUCESSO) {
    ADD_FAILURE() << "Allocate recusado: " << codigo_de_erro(m);
    return {};
  }
  const auto retransmitido = _le_endereco(valor(m, A_RETRANSMITIDO));
  EXPECT_TRUE(retransmitido);
  return retransmitido.value_or(plataforma::Transporte{});
}

void ClienteTurn::envia_indicacao(const plataforma::Transporte& par, Vista dados) {
  Transacao tid;
  plataforma::bytes_aleatorios(tid);
  envia(_monta(
      SEND | C_INDICACAO, tid,
      {{A_PAR, _xor_endereco(par.ip, par.porta)}, {A_DADOS, Bytes(dados.begin(), dados.end())}},
      std::nullopt));
}

void ClienteTurn::sincroniza() { pede(BINDING, {}, false); }

Mensagem mensagem(const Bytes& d) {
  Datagrama r = analisa(d);
  EXPECT_TRUE(std::holds_alternative<Mensagem>(r));
  return std::holds_alternative<Mensagem>(r) ? std::get<Mensagem>(std::move(r)) : Mensagem{};
}

Bytes valor(const Mensagem& m, std::uint16_t tipo) {
  const Atributo* a = m.atributo(tipo);
  return a ? Bytes(a->valor.begin(), a->valor.end()) : Bytes{};
}

int codigo_de_erro(const Mensagem& m) {
  const Atributo* a = m.atributo(A_ERRO);
  if (!a || a->valor.size() < 4) return 0;
  return a->valor[2] * 100 + a->valor[3];
}

}  // namespace teste
