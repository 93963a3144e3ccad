// The places of one listener's connections: at most so many per client
// address and so many in all, so that one device can never take what the
// others need, and the threads and descriptors stay bounded.
//
// Thread-safe: the accept loop takes places, the connection threads give
// them back (a place outlives the listener that gave it).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace plataforma {

struct Limites {
  std::size_t por_endereco;
  std::size_t total;
};

// Per address: a browser holds up to six connections to one server and the
// app a few more, so sixteen leave room for both at once. In all: a
// thousand, or a quarter of the descriptor limit where that is less, since
// the HTTP listener and the source share it with the rest of the process.
Limites limites_padrao();

// A loopback address (127.0.0.0/8) is this computer itself, not one device
// among others: its connections count only in the total.
bool so_no_total(const std::string& endereco);

class Vagas : public std::enable_shared_from_this<Vagas> {
 public:
  // A place taken; given back when destroyed.
  class Vaga {
   public:
    Vaga(std::shared_ptr<Vagas> dono, std::string endereco)
        : _dono(std::move(dono)), _endereco(std::move(endereco)) {}
    ~Vaga();
    Vaga(Vaga&&) = default;
    Vaga& operator=(Vaga&&) = delete;
    Vaga(const Vaga&) = delete;
    Vaga& operator=(const Vaga&) = delete;

   private:
    std::shared_ptr<Vagas> _dono;
    std::string _endereco;
  };

  static std::shared_ptr<Vagas> cria(Limites limites);

  // A place for a connection from `endereco`, or nothing past a cap.
  std::optional<Vaga> toma(const std::string& endereco);

 private:
  explicit Vagas(Limites limites) : _limites(limites) {}
  void _devolve(const std::string& endereco);

  const Limites _limites;
  std::mutex _trava_das_contas;
  std::map<std::string, std::size_t> _por_endereco;  // only addresses holding a place
  std::size_t _total = 0;
};

}  // namespace plataforma
