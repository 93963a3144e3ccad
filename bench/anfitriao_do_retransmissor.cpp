// Runs the loss relay alone, for the benchmark: on every private address of
// the network namespace it is started in, on the port given, until Ctrl+C or
// SIGTERM. Prints "senha <TURN_SENHA>" once the listeners are open.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "plataforma/evento.h"
#include "plataforma/interrupcao.h"
#include "servidor/canais/retransmissor.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s PORTA\n", argv[0]);
    return 2;
  }
  try {
    plataforma::Evento parar;
    plataforma::ao_interromper([&parar] { parar.sinaliza(); });
    canais::Retransmissor retransmissor(static_cast<std::uint16_t>(std::stoi(argv[1])), parar);
    std::printf("senha %s\n", canais::TURN_SENHA.c_str());
    std::fflush(stdout);
    retransmissor.roda();
    retransmissor.fecha();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
