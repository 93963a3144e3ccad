// The little of libdbus-1 that the icon and the notification use, at its low
// level: a private connection, messages sent and received by hand, and their
// bodies written and read through iterators. Each handle owns what it holds;
// each failure is a std::runtime_error with libdbus's own text.
//
// Thread-safety: a Conexao is used by one thread at a time, except fecha(),
// which any thread may call. Messages, Escrita and Leitura belong to one
// thread.
#pragma once

#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bandeja::dbus {

struct SoltaMensagem {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Mensagem = std::unique_ptr<DBusMessage, SoltaMensagem>;

// Throws std::bad_alloc for a null message: libdbus is out of memory.
Mensagem nova(DBusMessage* m);

// What an error reply says: the text it carries, else its error name.
std::string texto_do_erro(DBusMessage* erro);

class Conexao {
 public:
  // A private connection to the bus at `endereco`, registered on it; with an
  // empty address, the session bus. Losing the bus never ends the process.
  explicit Conexao(const std::string& endereco);
  ~Conexao();
  Conexao(const Conexao&) = delete;
  Conexao& operator=(const Conexao&) = delete;

  // Sends without waiting; gives the serial the message went with.
  std::uint32_t envia(DBusMessage* m);
  // Sends a method call and gives its reply, a method return or an error;
  // throws when none comes within `ms` milliseconds or the bus is gone.
  Mensagem chama(DBusMessage* m, int ms);
  // The next incoming message, or nothing after `ms` milliseconds; throws
  // once the bus is gone.
  Mensagem recebe(int ms);
  // Closes the connection; later calls fail, a second fecha does nothing.
  void fecha();

 private:
  DBusConnection* _c;
};

// Writes a body, value after value, from the message's end or inside a
// container.
class Escrita {
 public:
  explicit Escrita(DBusMessage* m);

  void s(const std::string& texto);  // valid UTF-8 is kept, anything else made so
  void o(const char* caminho);
  void i(std::int32_t valor);
  void u(std::uint32_t valor);
  void b(bool valor);
  void ay(const std::string& bytes);
  // A container: DBUS_TYPE_ARRAY or DBUS_TYPE_VARIANT with the signature of
  // its contents, DBUS_TYPE_STRUCT or DBUS_TYPE_DICT_ENTRY without one.
  void dentro(int tipo, const char* assinatura, const std::function<void(Escrita&)>& conteudo);

 private:
  Escrita() = default;
  DBusMessageIter _it;
};

// Reads a body value after value. Each read moves on, whatever it found; a
// value of another type than asked gives nothing.
class Leitura {
 public:
  explicit Leitura(DBusMessage* m);

  int tipo() const;                // DBUS_TYPE_INVALID past the last value
  std::optional<std::string> s();  // a string or an object path
  std::optional<std::int32_t> i();
  // The contents of the container here (array, struct or variant); an empty
  // reading when the value is not one.
  Leitura dentro();

 private:
  Leitura() = default;
  void _avanca();
  mutable DBusMessageIter _it;
  bool _vazia = false;
};

}  // namespace bandeja::dbus
