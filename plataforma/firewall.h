// What the system's firewall says of inbound connections to this program on
// the network in use, read without administrator rights and without
// changing anything. Where the system has no such firewall, or it cannot be
// read (wine), the reading says "não sei".
//
// Thread-safe: each call reads afresh.
#pragma once

namespace plataforma {

enum class Firewall { nao_sei, desligado, deixa, bloqueia };
enum class CategoriaDaRede { desconhecida, publica, privada, dominio };

struct LeituraDoFirewall {
  Firewall estado = Firewall::nao_sei;
  CategoriaDaRede categoria = CategoriaDaRede::desconhecida;
  bool do_windows = false;  // the system is Windows, whether or not it could be read
};

LeituraDoFirewall le_firewall() noexcept;

}  // namespace plataforma
