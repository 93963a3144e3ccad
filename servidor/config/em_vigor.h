// A process-wide value that is replaced whole, never changed in place:
// readers take one snapshot and use only it, so they see the old value or the
// new one, never a mix.
//
// Thread-safe. The first value is made on the first read, not while the
// program's globals are being built, so that making it may use the system and
// may fail like any other call.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace servidor {

template <class T>
class EmVigor {
 public:
  explicit EmVigor(T (*primeiro)()) : _primeiro(primeiro) {}
  EmVigor(const EmVigor&) = delete;
  EmVigor& operator=(const EmVigor&) = delete;

  std::shared_ptr<const T> atual() const {
    std::lock_guard<std::mutex> g(_trava_do_valor);
    if (!_valor) _valor = std::make_shared<const T>(_primeiro());
    return _valor;
  }

  void troca(T novo) {
    std::shared_ptr<const T> p = std::make_shared<const T>(std::move(novo));
    std::lock_guard<std::mutex> g(_trava_do_valor);
    _valor.swap(p);  // the old value dies after the lock, with its last reader
  }

 private:
  T (*const _primeiro)();
  mutable std::mutex _trava_do_valor;
  mutable std::shared_ptr<const T> _valor;
};

}  // namespace servidor
