#include "bandeja/dbus_linux.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace bandeja::dbus {
namespace {

class Erro {
 public:
  Erro() { dbus_error_init(&e); }
  ~Erro() { dbus_error_free(&e); }
  Erro(const Erro&) = delete;
  Erro& operator=(const Erro&) = delete;
  std::string texto() const {
    if (e.message && *e.message) return e.message;
    return e.name ? e.name : "erro desconhecido do D-Bus";
  }
  DBusError e;
};

void confere(dbus_bool_t feito) {
  if (!feito) throw std::bad_alloc();
}

// libdbus ends the process on a string that is not UTF-8: such bytes become
// "?" here.
std::string utf8(const std::string& texto) {
  if (dbus_validate_utf8(texto.c_str(), nullptr)) return texto;
  std::string limpo = texto;
  for (char& c : limpo)
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  return limpo;
}

// Where libdbus itself would look for the session bus. Opening the address
// by hand keeps one way of connecting, whose locking is the same whichever
// bus it reaches.
std::string endereco_da_sessao() {
  if (const char* e = std::getenv("DBUS_SESSION_BUS_ADDRESS"); e && *e) return e;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    const std::string caminho = std::string(r) + "/bus";
    struct stat s {};
    if (::stat(caminho.c_str(), &s) == 0 && S_ISSOCK(s.st_mode)) {
      char* escapado = dbus_address_escape_value(caminho.c_str());
      if (!escapado) throw std::bad_alloc();
      std::string endereco = std::string("unix:path=") + escapado;
      dbus_free(escapado);
      return endereco;
    }
  }
  return "autolaunch:";
}

}  // namespace

Mensagem nova(DBusMessage* m) {
  if (!m) throw std::bad_alloc();
  return Mensagem(m);
}

std::string texto_do_erro(DBusMessage* erro) {
  if (auto texto = Leitura(erro).s()) return *texto;
  const char* nome = dbus_message_get_error_name(erro);
  return nome ? nome : "erro sem nome";
}

Conexao::Conexao(const std::string& endereco) {
  dbus_threads_init_default();
  Erro erro;
  _c = dbus_connection_open_private(
      endereco.empty() ? endereco_da_sessao().c_str() : endereco.c_str(), &erro.e);
  if (_c && !dbus_bus_register(_c, &erro.e)) {
    dbus_connection_close(_c);
    dbus_connection_unref(_c);
    _c = nullptr;
  }
  if (!_c) throw std::runtime_error(erro.texto());
  dbus_connection_set_exit_on_disconnect(_c, FALSE);
}

Conexao::~Conexao() {
  dbus_connection_close(_c);
  dbus_connection_unref(_c);
}

void Conexao::fecha() { dbus_connection_close(_c); }

std::uint32_t Conexao::envia(DBusMessage* m) {
  dbus_uint32_t serial = 0;
  confere(dbus_connection_send(_c, m, &serial));
  dbus_connection_flush(_c);
  return serial;
}

Mensagem Conexao::chama(DBusMessage* m, int ms) {
  DBusPendingCall* pendente = nullptr;
  confere(dbus_connection_send_with_reply(_c, m, &pendente, ms));
  if (!pendente) throw std::runtime_error("a conexão com o barramento da sessão caiu");
  dbus_pending_call_block(pendente);
  DBusMessage* resposta = dbus_pending_call_steal_reply(pendente);
  dbus_pending_call_unref(pendente);
  if (!resposta) throw std::runtime_error("a conexão com o barramento da sessão caiu");
  Mensagem r(resposta);
  // libdbus answers for a reply that never came with this error of its own.
  if (dbus_message_is_error(resposta, DBUS_ERROR_NO_REPLY))
    throw std::runtime_error(
        std::string(dbus_message_get_member(m) ? dbus_message_get_member(m) : "a chamada") +
        " ficou sem resposta em " + std::to_string(ms / 1000) + " s");
  return r;
}

Mensagem Conexao::recebe(int ms) {
  using relogio = std::chrono::steady_clock;
  const auto fim = relogio::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (DBusMessage* m = dbus_connection_pop_message(_c)) {
      Mensagem recebida(m);
      if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected"))
        throw std::runtime_error("o barramento da sessão fechou a conexão");
      return recebida;
    }
    const auto resta =
        std::chrono::duration_cast<std::chrono::milliseconds>(fim - relogio::now()).count();
    if (resta <= 0) return nullptr;
    if (!dbus_connection_read_write(_c, static_cast<int>(resta)))
      throw std::runtime_error("o barramento da sessão fechou a conexão");
  }
}

Escrita::Escrita(DBusMessage* m) { dbus_message_iter_init_append(m, &_it); }

void Escrita::s(const std::string& texto) {
  const std::string valido = utf8(texto);
  const char* p = valido.c_str();
  confere(dbus_message_iter_append_basic(&_it, DBUS_TYPE_STRING, &p));
}

void Escrita::o(const char* caminho) {
  confere(dbus_message_iter_append_basic(&_it, DBUS_TYPE_OBJECT_PATH, &caminho));
}

void Escrita::i(std::int32_t valor) {
  const dbus_int32_t v = valor;
  confere(dbus_message_iter_append_basic(&_it, DBUS_TYPE_INT32, &v));
}

void Escrita::u(std::uint32_t valor) {
  const dbus_uint32_t v = valor;
  confere(dbus_message_iter_append_basic(&_it, DBUS_TYPE_UINT32, &v));
}

void Escrita::b(bool valor) {
  const dbus_bool_t v = valor ? TRUE : FALSE;
  confere(dbus_message_iter_append_basic(&_it, DBUS_TYPE_BOOLEAN, &v));
}

void Escrita::ay(const std::string& bytes) {
  dentro(DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, [&bytes](Escrita& a) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    confere(dbus_message_iter_append_fixed_array(&a._it, DBUS_TYPE_BYTE, &p,
                                                 static_cast<int>(bytes.size())));
  });
}

void Escrita::dentro(int tipo, const char* assinatura,
                     const std::function<void(Escrita&)>& conteudo) {
  Escrita interna;
  confere(dbus_message_iter_open_container(&_it, tipo, assinatura, &interna._it));
  try {
    conteudo(interna);
  } catch (...) {
    dbus_message_iter_abandon_container(&_it, &interna._it);
    throw;
  }
  confere(dbus_message_iter_close_container(&_it, &interna._it));
}

Leitura::Leitura(DBusMessage* m) { _vazia = !dbus_message_iter_init(m, &_it); }

int Leitura::tipo() const {
  return _vazia ? DBUS_TYPE_INVALID : dbus_message_iter_get_arg_type(&_it);
}

void Leitura::_avanca() {
  if (!_vazia && !dbus_message_iter_next(&_it)) _vazia = true;
}

std::optional<std::string> Leitura::s() {
  std::optional<std::string> valor;
  if (const int t = tipo(); t == DBUS_TYPE_STRING || t == DBUS_TYPE_OBJECT_PATH) {
    const char* p = nullptr;
    dbus_message_iter_get_basic(&_it, &p);
    valor = p;
  }
  _avanca();
  return valor;
}

std::optional<std::int32_t> Leitura::i() {
  std::optional<std::int32_t> valor;
  if (tipo() == DBUS_TYPE_INT32) {
    dbus_int32_t v = 0;
    dbus_message_iter_get_basic(&_it, &v);
    valor = v;
  }
  _avanca();
  return valor;
}

Leitura Leitura::dentro() {
  Leitura interna;
  if (const int t = tipo(); t == DBUS_TYPE_ARRAY || t == DBUS_TYPE_STRUCT ||
                            t == DBUS_TYPE_VARIANT || t == DBUS_TYPE_DICT_ENTRY) {
    dbus_message_iter_recurse(&_it, &interna._it);
    interna._vazia = interna.tipo() == DBUS_TYPE_INVALID;
  } else {
    interna._vazia = true;
  }
  _avanca();
  return interna;
}

}  // namespace bandeja::dbus
