// The icon as the session bus sees it: the status-notifier item at
// /StatusNotifierItem and its menu at /MenuBar, each call answered here by
// hand, whatever its arguments.
//
// Thread-safety: one Item belongs to the tray thread; `texto`, `abre` and
// `desliga` run on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bandeja/bandeja.h"
#include "bandeja/dbus_linux.h"
#include "bandeja/imagens.h"

namespace bandeja {

inline constexpr const char* ITEM = "/StatusNotifierItem";
inline constexpr const char* MENU = "/MenuBar";
inline constexpr const char* I_ITEM = "org.kde.StatusNotifierItem";
inline constexpr const char* I_MENU = "com.canonical.dbusmenu";
inline constexpr const char* I_PROPS = "org.freedesktop.DBus.Properties";
inline constexpr const char* I_INTRO = "org.freedesktop.DBus.Introspectable";

struct Item {
  std::function<Textos()> texto;
  std::function<void()> abre;
  std::function<void()> desliga;
  std::vector<Imagem> pixmaps;
  std::uint32_t revisao = 1;  // of the menu's layout; grows by 1 at each change of the texts
};

// The reply to the method call `chamada`: a method return, or the error
// UnknownMethod or UnknownProperty.
dbus::Mensagem responde(Item& item, DBusMessage* chamada);

// The signal that the menu's layout changed, at the item's current revision.
dbus::Mensagem layout_mudou(const Item& item);

// The signal that the item's tooltip changed (its text is the state).
dbus::Mensagem dica_mudou();

}  // namespace bandeja
