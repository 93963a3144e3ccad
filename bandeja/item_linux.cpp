#include "bandeja/item_linux.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bandeja/introspeccao.h"
#include "bandeja/menu.h"

namespace bandeja {
namespace {

using dbus::Escrita;
using dbus::Leitura;
using dbus::Mensagem;

constexpr const char* DESCONHECIDO = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* SEM_PROPRIEDADE = "org.freedesktop.DBus.Error.UnknownProperty";

struct Propriedade {
  const char* nome;
  const char* assinatura;
  std::function<void(Escrita&)> valor;
};
using Propriedades = std::vector<Propriedade>;

void pixmaps(Escrita& e, const std::vector<Imagem>& imagens) {
  e.dentro(DBUS_TYPE_ARRAY, "(iiay)", [&imagens](Escrita& lista) {
    for (const Imagem& imagem : imagens)
      lista.dentro(DBUS_TYPE_STRUCT, nullptr, [&imagem](Escrita& par) {
        par.i(imagem.largura);
        par.i(imagem.altura);
        par.ay(imagem.bytes);
      });
  });
}

Propriedade texto(const char* nome, std::string valor) {
  return {nome, "s", [valor = std::move(valor)](Escrita& e) { e.s(valor); }};
}

// Read afresh at each call: the tooltip follows the state.
Propriedades do_item(const Item& item) {
  return {
      texto("Category", "ApplicationStatus"),
      texto("Id", "kestrom-server"),
      texto("Title", TITULO),
      texto("Status", "Active"),
      {"WindowId", "i", [](Escrita& e) { e.i(0); }},
      texto("IconName", ""),
      texto("IconThemePath", ""),
      {"IconPixmap", "a(iiay)", [&item](Escrita& e) { pixmaps(e, item.pixmaps); }},
      texto("OverlayIconName", ""),
      texto("AttentionIconName", ""),
      {"ToolTip", "(sa(iiay)ss)",
       [&item](Escrita& e) {
         const std::string estado = item.texto().estado;
         e.dentro(DBUS_TYPE_STRUCT, nullptr, [&estado](Escrita& dica) {
           dica.s("");
           pixmaps(dica, {});
           dica.s(TITULO);
           dica.s(estado);
         });
       }},
      {"ItemIsMenu", "b", [](Escrita& e) { e.b(true); }},
      {"Menu", "o", [](Escrita& e) { e.o(MENU); }},
  };
}

Propriedades do_menu() {
  return {
      {"Version", "u", [](Escrita& e) { e.u(3); }},
      texto("TextDirection", "ltr"),
      texto("Status", "normal"),
      {"IconThemePath", "as", [](Escrita& e) { e.dentro(DBUS_TYPE_ARRAY, "s", [](Escrita&) {}); }},
  };
}

Propriedades da_entrada(const Entrada& entrada) {
  if (entrada.separador) return {texto("type", "separator")};
  Propriedades p{texto("label", entrada.rotulo)};
  if (!entrada.ativa) p.push_back({"enabled", "b", [](Escrita& e) { e.b(false); }});
  return p;
}

void dicionario(Escrita& e, const Propriedades& propriedades) {
  e.dentro(DBUS_TYPE_ARRAY, "{sv}", [&propriedades](Escrita& lista) {
    for (const Propriedade& p : propriedades)
      lista.dentro(DBUS_TYPE_DICT_ENTRY, nullptr, [&p](Escrita& par) {
        par.s(p.nome);
        par.dentro(DBUS_TYPE_VARIANT, p.assinatura, p.valor);
      });
  });
}

void layout(Escrita& e, const Item& item) {
  const std::vector<Entrada> entradas = menu(item.texto());
  e.u(item.revisao);
  e.dentro(DBUS_TYPE_STRUCT, nullptr, [&entradas](Escrita& raiz) {
    raiz.i(0);
    dicionario(raiz, {texto("children-display", "submenu")});
    raiz.dentro(DBUS_TYPE_ARRAY, "v", [&entradas](Escrita& filhos) {
      for (const Entrada& entrada : entradas)
        filhos.dentro(DBUS_TYPE_VARIANT, "(ia{sv}av)", [&entrada](Escrita& v) {
          v.dentro(DBUS_TYPE_STRUCT, nullptr, [&entrada](Escrita& filho) {
            filho.i(entrada.id);
            dicionario(filho, da_entrada(entrada));
            filho.dentro(DBUS_TYPE_ARRAY, "v", [](Escrita&) {});
          });
        });
    });
  });
}

// The ids of an `ai` argument; anything else counts as an empty list.
std::vector<std::int32_t> ids(Leitura lista) {
  std::vector<std::int32_t> lidos;
  while (lista.tipo() != DBUS_TYPE_INVALID)
    if (const auto id = lista.i()) lidos.push_back(*id);
  return lidos;
}

void evento(const Item& item, std::optional<std::int32_t> id, std::optional<std::string> nome) {
  if (!id || nome != "clicked") return;
  for (const Entrada& entrada : menu({})) {
    if (entrada.id != *id) continue;
    if (entrada.acao == Acao::abre) item.abre();
    if (entrada.acao == Acao::desliga) item.desliga();
  }
}

Mensagem retorno(DBusMessage* chamada) {
  return dbus::nova(dbus_message_new_method_return(chamada));
}

Mensagem erro(DBusMessage* chamada, const char* nome) {
  return dbus::nova(dbus_message_new_error(chamada, nome, nullptr));
}

Mensagem do_menu(Item& item, DBusMessage* chamada, const std::string& membro) {
  Mensagem r = retorno(chamada);
  Escrita e(r.get());
  Leitura args(chamada);
  if (membro == "GetLayout") {
    layout(e, item);
  } else if (membro == "GetGroupProperties") {
    const std::vector<std::int32_t> pedidos = ids(args.dentro());
    const std::vector<Entrada> entradas = menu(item.texto());
    e.dentro(DBUS_TYPE_ARRAY, "(ia{sv})", [&](Escrita& lista) {
      for (const Entrada& entrada : entradas) {
        if (!pedidos.empty() &&
            std::find(pedidos.begin(), pedidos.end(), entrada.id) == pedidos.end())
          continue;
        lista.dentro(DBUS_TYPE_STRUCT, nullptr, [&entrada](Escrita& par) {
          par.i(entrada.id);
          dicionario(par, da_entrada(entrada));
        });
      }
    });
  } else if (membro == "GetProperty") {
    const auto id = args.i();
    const auto nome = args.s();
    Propriedade achada = texto("", "");
    for (const Entrada& entrada : menu(item.texto()))
      if (id == entrada.id)
        for (Propriedade& p : da_entrada(entrada))
          if (nome == p.nome) achada = std::move(p);
    e.dentro(DBUS_TYPE_VARIANT, achada.assinatura, achada.valor);
  } else if (membro == "Event") {
    const auto id = args.i();
    evento(item, id, args.s());
  } else if (membro == "EventGroup") {
    Leitura lista = args.dentro();
    while (lista.tipo() != DBUS_TYPE_INVALID) {
      Leitura um = lista.dentro();
      const auto id = um.i();
      evento(item, id, um.s());
    }
    e.dentro(DBUS_TYPE_ARRAY, "i", [](Escrita&) {});
  } else if (membro == "AboutToShow") {
    e.b(false);
  } else if (membro == "AboutToShowGroup") {
    e.dentro(DBUS_TYPE_ARRAY, "i", [](Escrita&) {});
    e.dentro(DBUS_TYPE_ARRAY, "i", [](Escrita&) {});
  } else {
    return erro(chamada, DESCONHECIDO);
  }
  return r;
}

}  // namespace

Mensagem responde(Item& item, DBusMessage* chamada) {
  const char* p = dbus_message_get_path(chamada);
  const char* i = dbus_message_get_interface(chamada);
  const char* m = dbus_message_get_member(chamada);
  const std::string caminho = p ? p : "";
  const std::string membro = m ? m : "";
  const auto interface_e = [i](const char* nome) { return i && std::strcmp(i, nome) == 0; };
  // A call without interface is addressed to the object's own.
  const auto do_objeto = [&](const char* objeto, const char* interface) {
    return caminho == objeto && (!i || interface_e(interface));
  };

  if (interface_e(I_INTRO) && membro == "Introspect") {
    Mensagem r = retorno(chamada);
    Escrita(r.get()).s(INTROSPECCAO);
    return r;
  }
  if (interface_e(I_PROPS) && (membro == "GetAll" || membro == "Get")) {
    Leitura args(chamada);
    const Propriedades propriedades = args.s() == I_MENU ? do_menu() : do_item(item);
    Mensagem r = retorno(chamada);
    Escrita e(r.get());
    if (membro == "GetAll") {
      dicionario(e, propriedades);
      return r;
    }
    const auto nome = args.s();
    for (const Propriedade& pr : propriedades)
      if (nome == pr.nome) {
        e.dentro(DBUS_TYPE_VARIANT, pr.assinatura, pr.valor);
        return r;
      }
    return erro(chamada, SEM_PROPRIEDADE);
  }
  if (do_objeto(ITEM, I_ITEM)) {
    if (membro == "Activate") item.abre();
    return retorno(chamada);
  }
  if (do_objeto(MENU, I_MENU)) return do_menu(item, chamada, membro);
  return erro(chamada, DESCONHECIDO);
}

Mensagem layout_mudou(const Item& item) {
  Mensagem sinal = dbus::nova(dbus_message_new_signal(MENU, I_MENU, "LayoutUpdated"));
  Escrita e(sinal.get());
  e.u(item.revisao);
  e.i(0);
  return sinal;
}

Mensagem dica_mudou() { return dbus::nova(dbus_message_new_signal(ITEM, I_ITEM, "NewToolTip")); }

}  // namespace bandeja
