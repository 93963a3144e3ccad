// The places of one listener's connections: at most so many per client
// address and so many in all, so that one device can never take what the
// others need, and the threads and descriptors stay bounded.
//
// A place whose connection waits, idle, for its next request may be given
// up to a new connection from the same address past its cap: a browser
// keeps a pool of connections to a server for each of its profiles, and the
// device that opens one more has moved on from those it is not using. The
// idle one is closed, as HTTP lets a server close any idle connection, and
// the new one is served. A place given up still counts until its
// connection has ended, apart: an address holds at most its cap of places
// of its own and as many more that are closing.
//
// Thread-safe: the accept loop takes places, the connection threads give
// them back (a place outlives the listener that gave it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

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
  class Espera;

  // A place taken; given back when destroyed.
  class Vaga {
   public:
    Vaga(std::shared_ptr<Vagas> dono, std::string endereco, std::uint64_t id)
        : _dono(std::move(dono)), _endereco(std::move(endereco)), _id(id) {}
    ~Vaga();
    Vaga(Vaga&&) = default;
    Vaga& operator=(Vaga&&) = delete;
    Vaga(const Vaga&) = delete;
    Vaga& operator=(const Vaga&) = delete;

    // The connection waits idle, between requests, for as long as the
    // result lives: meanwhile a new connection from its address past the
    // cap may take the place, and `acorda` is then called, once, to end the
    // wait. It runs under the places' lock: it must not block, nor outlive
    // what it closes (the Espera must end before that does).
    [[nodiscard]] Espera espera(std::function<void()> acorda);

   private:
    friend class Vagas;
    friend class Espera;
    std::shared_ptr<Vagas> _dono;
    std::string _endereco;
    std::uint64_t _id;
  };

  class Espera {
   public:
    ~Espera();
    Espera(Espera&& outra) noexcept
        : _vaga(std::exchange(outra._vaga, nullptr)), _vez(outra._vez) {}
    Espera& operator=(Espera&&) = delete;
    Espera(const Espera&) = delete;
    Espera& operator=(const Espera&) = delete;

    // Whether the place was given up meanwhile: the connection is to close.
    bool cedida() const;

   private:
    friend class Vaga;
    Espera(const Vaga& vaga, std::uint64_t vez) : _vaga(&vaga), _vez(vez) {}
    const Vaga* _vaga;   // which outlives its waits; none once moved from
    std::uint64_t _vez;  // 0: a wait that no one may end (this computer's, or one given up)
  };

  static std::shared_ptr<Vagas> cria(Limites limites);

  // A place for a connection from `endereco`, or nothing past a cap.
  std::optional<Vaga> toma(const std::string& endereco);

 private:
  explicit Vagas(Limites limites) : _limites(limites) {}

  struct Ocioso {
    std::uint64_t id;
    std::function<void()> acorda;
  };
  struct DoEndereco {
    std::size_t proprias = 0;
    std::size_t cedidas = 0;
    std::map<std::uint64_t, Ocioso> ociosas;  // by the start of their wait: the oldest first
  };

  void _devolve(const Vaga& vaga);
  std::uint64_t _espera(const Vaga& vaga, std::function<void()> acorda);
  void _fim_da_espera(const Vaga& vaga, std::uint64_t vez);
  bool _cedida(std::uint64_t id) const;
  // The address's entry goes when it holds nothing.
  void _esquece_se_vazio(std::map<std::string, DoEndereco>::iterator i);

  const Limites _limites;
  mutable std::mutex _trava_das_contas;
  std::map<std::string, DoEndereco> _por_endereco;  // only addresses holding a place
  std::set<std::uint64_t> _cedidas;                 // the places given up, still closing
  std::size_t _total = 0;
  std::uint64_t _ultimo = 0;  // the last place's or wait's number
};

}  // namespace plataforma
