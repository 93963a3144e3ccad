// The introspection document that the icon's objects give on the session
// bus, the same for each: the item's and the menu's interfaces as desktops
// look them up. It lists less than the objects answer (the Properties and
// Introspectable interfaces, the menu's group calls, the item's empty icon
// names), as they are what every desktop reads without asking.
//
// Thread-safe (a constant).
#pragma once

namespace bandeja {

extern const char* const INTROSPECCAO;

}  // namespace bandeja
