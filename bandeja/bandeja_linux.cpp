// The icon on Linux desktops: a status-notifier item with its menu, served
// by hand on the session bus and registered with the desktop's watcher, and
// desktop notifications.
#include "bandeja/bandeja_linux.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "bandeja/dbus_linux.h"
#include "bandeja/imagens.h"
#include "bandeja/item_linux.h"
#include "bandeja/menu.h"
#include "plataforma/evento.h"
#include "plataforma/registro.h"
#include "plataforma/sistema.h"

namespace bandeja {
namespace {

using dbus::Escrita;
using dbus::Mensagem;
using relogio = std::chrono::steady_clock;

constexpr const char* VIGIA = "org.kde.StatusNotifierWatcher";
constexpr int LIMITE_MS = 5000;
constexpr auto PERIODO = std::chrono::seconds(1);

// What the tray thread shares with the icon that started it: a callback
// that blocks may keep the thread past `fecha`, so all it uses lives here.
struct Estado {
  Item item;
  std::shared_ptr<dbus::Conexao> conexao;
  std::string nome;
  plataforma::Evento parar;
  plataforma::Evento terminou;
};

Mensagem chamada(const char* destino, const char* caminho, const char* interface,
                 const char* membro) {
  return dbus::nova(dbus_message_new_method_call(destino, caminho, interface, membro));
}

// Sent without waiting: the watcher may read the item's properties before
// it answers, and those calls are served meanwhile.
std::uint32_t registra(dbus::Conexao& c, const std::string& nome) {
  Mensagem m = chamada(VIGIA, "/StatusNotifierWatcher", VIGIA, "RegisterStatusNotifierItem");
  Escrita(m.get()).s(nome);
  return c.envia(m.get());
}

bool novo_dono_do_vigia(DBusMessage* m) {
  const char* remetente = dbus_message_get_sender(m);
  if (!dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged") || !remetente ||
      std::string(remetente) != DBUS_SERVICE_DBUS)
    return false;
  dbus::Leitura args(m);
  const auto nome = args.s();
  args.s();
  const auto dono = args.s();
  return nome == VIGIA && dono && !dono->empty();
}

void roda(Estado& e) {
  dbus::Conexao& c = *e.conexao;
  Mensagem pedido = chamada(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "RequestName");
  Escrita nome(pedido.get());
  nome.s(e.nome);
  nome.u(0);
  c.chama(pedido.get(), LIMITE_MS);
  Mensagem regra = chamada(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
  Escrita(regra.get())
      .s(std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" +
         DBUS_INTERFACE_DBUS + "',member='NameOwnerChanged',path='" + DBUS_PATH_DBUS + "',arg0='" +
         VIGIA + "'");
  c.chama(regra.get(), LIMITE_MS);

  std::uint32_t serial = registra(c, e.nome);
  Textos vistos = e.item.texto();
  // The texts are looked at once a second, with calls arriving or not.
  auto proxima = relogio::now() + PERIODO;
  while (!e.parar.sinalizado()) {
    const auto resta =
        std::chrono::duration_cast<std::chrono::milliseconds>(proxima - relogio::now()).count();
    if (Mensagem m = c.recebe(static_cast<int>(std::max<long long>(resta, 0)))) {
      switch (dbus_message_get_type(m.get())) {
        case DBUS_MESSAGE_TYPE_METHOD_CALL: {
          Mensagem resposta;
          try {
            resposta = responde(e.item, m.get());
          } catch (const std::exception& x) {
            plataforma::registra(std::string("bandeja: ") + x.what());
            resposta = dbus::nova(dbus_message_new_error(m.get(), DBUS_ERROR_FAILED, nullptr));
          }
          if (!dbus_message_get_no_reply(m.get())) c.envia(resposta.get());
          break;
        }
        case DBUS_MESSAGE_TYPE_SIGNAL:
          if (novo_dono_do_vigia(m.get())) serial = registra(c, e.nome);
          break;
        case DBUS_MESSAGE_TYPE_ERROR:
          if (dbus_message_get_reply_serial(m.get()) == serial)
            plataforma::registra(
                "bandeja: sem o ícone perto do relógio (a área de trabalho não tem onde "
                "mostrá-lo: " +
                dbus::texto_do_erro(m.get()) + ")");
          break;
        case DBUS_MESSAGE_TYPE_METHOD_RETURN:
          if (dbus_message_get_reply_serial(m.get()) == serial)
            plataforma::registra("bandeja: ícone posto");
          break;
        default:
          break;
      }
    }
    if (relogio::now() < proxima) continue;
    proxima = relogio::now() + PERIODO;
    Textos agora = e.item.texto();
    if (agora.nome != vistos.nome || agora.estado != vistos.estado) {
      // Hosts that keep the tooltip (a notification area's) read it again
      // only when told.
      if (agora.estado != vistos.estado) c.envia(dica_mudou().get());
      vistos = std::move(agora);
      ++e.item.revisao;
      c.envia(layout_mudou(e.item).get());
    }
  }
}

class BandejaLinux final : public Icone {
 public:
  BandejaLinux(const std::string& endereco, const std::filesystem::path& aqui,
               std::function<Textos()> texto, std::function<void()> abre,
               std::function<void()> desliga)
      : _estado(std::make_shared<Estado>()) {
    _estado->item = {std::move(texto), std::move(abre), std::move(desliga), imagens_do_icone(aqui)};
    _estado->conexao = std::make_shared<dbus::Conexao>(endereco);
    _estado->nome =
        "org.kde.StatusNotifierItem-" + std::to_string(plataforma::id_do_processo()) + "-1";
    std::thread([estado = _estado] {
      pthread_setname_np(pthread_self(), "bandeja");
      try {
        roda(*estado);
      } catch (const std::exception& x) {
        plataforma::registra(std::string("bandeja: sem o ícone (") + x.what() + ")");
      } catch (...) {
        plataforma::registra("bandeja: sem o ícone (erro desconhecido)");
      }
      estado->terminou.sinaliza();
    }).detach();
  }
  ~BandejaLinux() override { fecha(); }
  BandejaLinux(const BandejaLinux&) = delete;
  BandejaLinux& operator=(const BandejaLinux&) = delete;

  void fecha() override {
    if (_fechada) return;
    _fechada = true;
    _estado->parar.sinaliza();
    _estado->terminou.espera(2.0);
    try {
      _estado->conexao->fecha();
    } catch (...) {
      // Closing is the last thing the icon does; nothing is left to tell.
    }
  }

 private:
  std::shared_ptr<Estado> _estado;
  bool _fechada = false;
};

}  // namespace

std::unique_ptr<Icone> inicia_no_barramento(const std::string& endereco,
                                            const std::filesystem::path& aqui,
                                            std::function<Textos()> texto,
                                            std::function<void()> abre,
                                            std::function<void()> desliga) {
  return std::make_unique<BandejaLinux>(endereco, aqui, std::move(texto), std::move(abre),
                                        std::move(desliga));
}

std::unique_ptr<Icone> inicia(std::function<Textos()> texto, std::function<void()> abre,
                              std::function<void()> desliga) {
  return inicia_no_barramento("", pasta_do_programa(), std::move(texto), std::move(abre),
                              std::move(desliga));
}

void notifica_no_barramento(const std::string& endereco, const std::string& texto) {
  dbus::Conexao c(endereco);
  Mensagem m = chamada("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                       "org.freedesktop.Notifications", "Notify");
  Escrita e(m.get());
  e.s(TITULO);
  e.u(0);
  e.s("dialog-warning");
  e.s(TITULO);
  e.s(texto);
  e.dentro(DBUS_TYPE_ARRAY, "s", [](Escrita&) {});
  e.dentro(DBUS_TYPE_ARRAY, "{sv}", [](Escrita&) {});
  e.i(-1);
  const Mensagem resposta = c.chama(m.get(), LIMITE_MS);
  // A bus without a notification server answers at once, with an error.
  if (dbus_message_get_type(resposta.get()) == DBUS_MESSAGE_TYPE_ERROR)
    throw std::runtime_error(dbus::texto_do_erro(resposta.get()));
}

void notifica(const std::string& texto) { notifica_no_barramento("", texto); }

}  // namespace bandeja
