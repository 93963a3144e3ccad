// What the icon shows, the same on every desktop: its title, and the menu of
// the server's name and state (for information), a separator, and the two
// commands.
//
// Thread-safe (pure).
#pragma once

#include <string>
#include <vector>

#include "bandeja/bandeja.h"

namespace bandeja {

inline constexpr const char* TITULO = "Kestrom-Server";
inline constexpr const char* ABRIR = "Abrir o painel";
inline constexpr const char* DESLIGAR = "Desligar o servidor";

// The menu's entries, numbered from 1 in their order.
inline constexpr int ID_NOME = 1;
inline constexpr int ID_ESTADO = 2;
inline constexpr int ID_LINHA = 3;
inline constexpr int ID_ABRIR = 4;
inline constexpr int ID_DESLIGAR = 5;

enum class Acao { nenhuma, abre, desliga };

struct Entrada {
  int id;
  std::string rotulo;  // empty for the separator
  bool separador;
  bool ativa;  // false: shown grayed, for information
  Acao acao;
};

// The five entries, in order, for the texts of the moment.
std::vector<Entrada> menu(const Textos& textos);

}  // namespace bandeja
