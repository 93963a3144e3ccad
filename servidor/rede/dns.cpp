#include "servidor/rede/dns.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "plataforma/ascii.h"

namespace rede::dns {
namespace {

// Wire sizes (RFC 1035 section 4.1).
constexpr std::size_t CABECALHO = 12;         // id, flags, four counts
constexpr std::size_t FIXO_DA_PERGUNTA = 4;   // type, class
constexpr std::size_t FIXO_DO_REGISTRO = 10;  // type, class, ttl, data length
constexpr std::size_t FIXO_DO_SRV = 6;        // priority, weight, port

constexpr std::uint8_t PONTEIRO = 0xC0;  // top bits of a compression pointer
constexpr std::uint16_t MAX_DESLOCAMENTO = 0x3FFF;
// Honest messages chain a few pointers; loops and long chains end here.
constexpr int MAX_SALTOS = 32;
constexpr std::uint16_t BIT_ALTO_DA_CLASSE = 0x8000;  // QU in questions, cache-flush in records
constexpr std::size_t MAX_TEXTO_TXT = 255;
constexpr std::size_t MAX_JANELA_NSEC = 32;  // bitmap bytes per window of 256 types

struct Malformada {};

class Leitor {
 public:
  explicit Leitor(std::span<const std::byte> m) : _m(m) {}

  std::size_t posicao() const { return _pos; }
  bool no_fim() const { return _pos == _m.size(); }

  std::uint8_t u8() {
    precisa(1);
    return static_cast<std::uint8_t>(_m[_pos++]);
  }
  std::uint16_t u16() {
    precisa(2);
    const auto v = static_cast<std::uint16_t>((byte(_pos) << 8) | byte(_pos + 1));
    _pos += 2;
    return v;
  }
  std::uint32_t u32() {
    const std::uint32_t alto = u16();
    return (alto << 16) | u16();
  }
  std::vector<std::byte> bytes(std::size_t n) {
    precisa(n);
    std::vector<std::byte> v(_m.begin() + static_cast<std::ptrdiff_t>(_pos),
                             _m.begin() + static_cast<std::ptrdiff_t>(_pos + n));
    _pos += n;
    return v;
  }

  // A name at the current position, following compression pointers anywhere
  // inside the message (RFC 1035 section 4.1.4).
  Nome nome() {
    Nome n;
    std::size_t p = _pos;
    std::size_t tamanho = 1;  // the root label's length byte
    int saltos = 0;
    bool saltou = false;
    for (;;) {
      if (p >= _m.size()) throw Malformada{};
      const unsigned comprimento = byte(p);
      if ((comprimento & PONTEIRO) == PONTEIRO) {
        if (p + 1 >= _m.size() || ++saltos > MAX_SALTOS) throw Malformada{};
        const std::size_t alvo = ((comprimento & ~unsigned{PONTEIRO}) << 8) | byte(p + 1);
        if (alvo >= _m.size()) throw Malformada{};
        if (!saltou) _pos = p + 2;
        saltou = true;
        p = alvo;
        continue;
      }
      if (comprimento & PONTEIRO) throw Malformada{};  // label types 01 and 10 are not in use
      if (comprimento == 0) {
        if (!saltou) _pos = p + 1;
        return n;
      }
      tamanho += 1u + comprimento;
      if (tamanho > MAX_NOME || p + 1 + comprimento > _m.size()) throw Malformada{};
      n.emplace_back(reinterpret_cast<const char*>(_m.data() + p + 1), comprimento);
      p += 1u + comprimento;
    }
  }

 private:
  void precisa(std::size_t n) const {
    if (n > _m.size() - _pos) throw Malformada{};
  }
  unsigned byte(std::size_t p) const { return static_cast<unsigned>(_m[p]); }

  std::span<const std::byte> _m;
  std::size_t _pos = 0;
};

Pergunta le_pergunta(Leitor& l) {
  Pergunta q;
  q.nome = l.nome();
  q.tipo = l.u16();
  const std::uint16_t classe = l.u16();
  q.unicast = (classe & BIT_ALTO_DA_CLASSE) != 0;
  q.classe = classe & ~BIT_ALTO_DA_CLASSE;
  return q;
}

// Read as leniently as common peers write it: python-zeroconf puts an empty
// window before the real one, so empty windows and any window order pass.
std::vector<std::uint16_t> le_mapa_de_tipos(Leitor& l, std::size_t fim) {
  std::vector<std::uint16_t> tipos;
  while (l.posicao() < fim) {
    const std::uint8_t janela = l.u8();
    const std::uint8_t comprimento = l.u8();
    if (comprimento > MAX_JANELA_NSEC || l.posicao() + comprimento > fim) throw Malformada{};
    for (unsigned i = 0; i < comprimento; ++i) {
      const std::uint8_t bits = l.u8();
      for (unsigned b = 0; b < 8; ++b)
        if (bits & (0x80u >> b))
          tipos.push_back(static_cast<std::uint16_t>(janela * 256 + i * 8 + b));
    }
  }
  std::sort(tipos.begin(), tipos.end());
  tipos.erase(std::unique(tipos.begin(), tipos.end()), tipos.end());
  return tipos;
}

Dados le_dados(Leitor& l, std::uint16_t tipo, std::size_t comprimento) {
  const std::size_t fim = l.posicao() + comprimento;
  Dados d;
  switch (tipo) {
    case TIPO_A: {
      if (comprimento != 4) throw Malformada{};
      A a;
      for (auto& o : a.endereco) o = l.u8();
      d = a;
      break;
    }
    case TIPO_PTR:
      d = Ptr{l.nome()};
      break;
    case TIPO_SRV: {
      if (comprimento < FIXO_DO_SRV) throw Malformada{};
      Srv s;
      s.prioridade = l.u16();
      s.peso = l.u16();
      s.porta = l.u16();
      s.alvo = l.nome();
      d = std::move(s);
      break;
    }
    case TIPO_TXT: {
      Txt t;
      while (l.posicao() < fim) {
        const std::uint8_t n = l.u8();
        if (l.posicao() + n > fim) throw Malformada{};
        const auto b = l.bytes(n);
        t.textos.emplace_back(reinterpret_cast<const char*>(b.data()), b.size());
      }
      d = std::move(t);
      break;
    }
    case TIPO_NSEC: {
      Nsec n;
      n.proximo = l.nome();
      if (l.posicao() > fim) throw Malformada{};
      n.tipos = le_mapa_de_tipos(l, fim);
      d = std::move(n);
      break;
    }
    default:
      d = Bruto{l.bytes(comprimento)};
  }
  // The data must fill its stated length exactly: no more, no less.
  if (l.posicao() != fim) throw Malformada{};
  return d;
}

Registro le_registro(Leitor& l) {
  Registro r;
  r.nome = l.nome();
  r.tipo = l.u16();
  const std::uint16_t classe = l.u16();
  r.cache_flush = (classe & BIT_ALTO_DA_CLASSE) != 0;
  r.classe = classe & ~BIT_ALTO_DA_CLASSE;
  r.ttl = l.u32();
  const std::uint16_t comprimento = l.u16();
  r.dados = le_dados(l, r.tipo, comprimento);
  return r;
}

// Counts come from the wire: never reserve by them, only by what the bytes
// could hold.
template <typename T, typename F>
std::vector<T> le_secao(Leitor& l, std::uint16_t quantos, std::size_t minimo, std::size_t total,
                        F le_um) {
  std::vector<T> v;
  v.reserve(std::min<std::size_t>(quantos, total / minimo));
  for (std::uint16_t i = 0; i < quantos; ++i) v.push_back(le_um(l));
  return v;
}

class Escritor {
 public:
  explicit Escritor(bool comprime) : _comprime(comprime) {}

  std::vector<std::byte> fim() && { return std::move(_b); }
  std::size_t tamanho() const { return _b.size(); }

  void u8(std::uint8_t v) { _b.push_back(static_cast<std::byte>(v)); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v >> 16));
    u16(static_cast<std::uint16_t>(v));
  }
  void texto(std::string_view t) {
    for (char c : t) u8(static_cast<std::uint8_t>(c));
  }
  void poe_u16_em(std::size_t pos, std::uint16_t v) {
    _b[pos] = static_cast<std::byte>(v >> 8);
    _b[pos + 1] = static_cast<std::byte>(v);
  }

  // Each suffix written is remembered by its exact bytes, so a later name
  // points to it and keeps the letter case it was given.
  void nome(const Nome& n) {
    std::size_t tamanho = 1;
    for (const auto& r : n) {
      if (r.empty() || r.size() > MAX_ROTULO)
        throw std::invalid_argument("rótulo DNS inválido: " + r);
      tamanho += 1 + r.size();
    }
    if (tamanho > MAX_NOME) throw std::invalid_argument("nome DNS longo demais: " + texto_de(n));
    for (std::size_t i = 0; i < n.size(); ++i) {
      std::string chave;
      for (std::size_t j = i; j < n.size(); ++j) chave += static_cast<char>(n[j].size()) + n[j];
      if (_comprime) {
        if (const auto it = _sufixos.find(chave); it != _sufixos.end()) {
          u16(static_cast<std::uint16_t>((PONTEIRO << 8) | it->second));
          return;
        }
        if (_b.size() <= MAX_DESLOCAMENTO)
          _sufixos.emplace(chave, static_cast<std::uint16_t>(_b.size()));
      }
      u8(static_cast<std::uint8_t>(n[i].size()));
      texto(n[i]);
    }
    u8(0);
  }

 private:
  bool _comprime;
  std::vector<std::byte> _b;
  std::map<std::string, std::uint16_t> _sufixos;
};

void escreve_mapa_de_tipos(Escritor& e, std::vector<std::uint16_t> tipos) {
  std::sort(tipos.begin(), tipos.end());
  tipos.erase(std::unique(tipos.begin(), tipos.end()), tipos.end());
  for (std::size_t i = 0; i < tipos.size();) {
    const unsigned janela = tipos[i] >> 8;
    std::array<std::uint8_t, MAX_JANELA_NSEC> bits{};
    std::size_t usados = 0;
    for (; i < tipos.size() && (tipos[i] >> 8) == janela; ++i) {
      const unsigned baixo = tipos[i] & 0xFFu;
      bits[baixo / 8] |= static_cast<std::uint8_t>(0x80u >> (baixo % 8));
      usados = baixo / 8 + 1;
    }
    e.u8(static_cast<std::uint8_t>(janela));
    e.u8(static_cast<std::uint8_t>(usados));
    for (std::size_t b = 0; b < usados; ++b) e.u8(bits[b]);
  }
}

void escreve_dados(Escritor& e, const Dados& d) {
  struct Visita {
    Escritor& e;
    void operator()(const Ptr& p) const { e.nome(p.alvo); }
    void operator()(const Srv& s) const {
      e.u16(s.prioridade);
      e.u16(s.peso);
      e.u16(s.porta);
      e.nome(s.alvo);
    }
    void operator()(const Txt& t) const {
      for (const auto& s : t.textos) {
        if (s.size() > MAX_TEXTO_TXT) throw std::invalid_argument("texto TXT longo demais");
        e.u8(static_cast<std::uint8_t>(s.size()));
        e.texto(s);
      }
    }
    void operator()(const A& a) const {
      for (auto o : a.endereco) e.u8(o);
    }
    void operator()(const Nsec& n) const {
      e.nome(n.proximo);
      escreve_mapa_de_tipos(e, n.tipos);
    }
    void operator()(const Bruto& b) const {
      for (auto o : b.bytes) e.u8(static_cast<std::uint8_t>(o));
    }
  };
  std::visit(Visita{e}, d);
}

void escreve_registro(Escritor& e, const Registro& r) {
  e.nome(r.nome);
  e.u16(r.tipo);
  e.u16(static_cast<std::uint16_t>(r.classe | (r.cache_flush ? BIT_ALTO_DA_CLASSE : 0)));
  e.u32(r.ttl);
  const std::size_t onde = e.tamanho();
  e.u16(0);
  escreve_dados(e, r.dados);
  const std::size_t comprimento = e.tamanho() - onde - 2;
  if (comprimento > 0xFFFF) throw std::invalid_argument("dados de registro DNS longos demais");
  e.poe_u16_em(onde, static_cast<std::uint16_t>(comprimento));
}

std::uint16_t quantos(std::size_t n) {
  if (n > 0xFFFF) throw std::invalid_argument("seção DNS com registros demais");
  return static_cast<std::uint16_t>(n);
}

}  // namespace

Nome nome_de(std::string_view texto) {
  Nome n;
  while (!texto.empty()) {
    const auto ponto = texto.find('.');
    n.emplace_back(texto.substr(0, ponto));
    if (ponto == std::string_view::npos) break;
    texto.remove_prefix(ponto + 1);
  }
  return n;
}

std::string texto_de(const Nome& nome) {
  std::string t;
  for (const auto& r : nome) t += r + ".";
  return t.empty() ? "." : t;
}

bool mesmo_nome(const Nome& a, const Nome& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const std::string& x, const std::string& y) {
                      return plataforma::iguais_sem_caixa(x, y);
                    });
}

std::optional<Mensagem> le(std::span<const std::byte> bytes) {
  try {
    Leitor l(bytes);
    Mensagem m;
    m.id = l.u16();
    m.flags = l.u16();
    const std::uint16_t nq = l.u16(), nr = l.u16(), na = l.u16(), nad = l.u16();
    const std::size_t resto = bytes.size() - CABECALHO;
    m.perguntas = le_secao<Pergunta>(l, nq, 1 + FIXO_DA_PERGUNTA, resto, le_pergunta);
    m.respostas = le_secao<Registro>(l, nr, 1 + FIXO_DO_REGISTRO, resto, le_registro);
    m.autoridade = le_secao<Registro>(l, na, 1 + FIXO_DO_REGISTRO, resto, le_registro);
    m.adicionais = le_secao<Registro>(l, nad, 1 + FIXO_DO_REGISTRO, resto, le_registro);
    return m;
  } catch (const Malformada&) {
    return std::nullopt;
  }
}

std::vector<std::byte> escreve(const Mensagem& m) {
  Escritor e(true);
  e.u16(m.id);
  e.u16(m.flags);
  e.u16(quantos(m.perguntas.size()));
  e.u16(quantos(m.respostas.size()));
  e.u16(quantos(m.autoridade.size()));
  e.u16(quantos(m.adicionais.size()));
  for (const auto& q : m.perguntas) {
    e.nome(q.nome);
    e.u16(q.tipo);
    e.u16(static_cast<std::uint16_t>(q.classe | (q.unicast ? BIT_ALTO_DA_CLASSE : 0)));
  }
  for (const auto* secao : {&m.respostas, &m.autoridade, &m.adicionais})
    for (const auto& r : *secao) escreve_registro(e, r);
  return std::move(e).fim();
}

std::vector<std::byte> dados_sem_compressao(const Registro& r) {
  Escritor e(false);
  escreve_dados(e, r.dados);
  return std::move(e).fim();
}

}  // namespace rede::dns
