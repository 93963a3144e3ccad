#include "servidor/partida/linha_de_comando.h"

#include <array>
#include <charconv>
#include <vector>

namespace servidor {
namespace {

enum class Qual { ajuda, dados, pacote, aviso_fd, sem_navegador, sem_anuncio };

struct Opcao {
  Qual qual;
  std::string_view nome;
  std::string_view valor;  // the value's name in the help; empty for a switch
  std::string_view texto;
};

constexpr std::array<Opcao, 6> OPCOES = {{
    {Qual::ajuda, "--help", "", "mostra esta ajuda e sai"},
    {Qual::dados, "--dados", "PASTA",
     "pasta do servidor.json (padrão: <pacote>/.dados/<computador>/, ou .dados/<computador>/ ao "
     "lado deste "
     "arquivo)"},
    {Qual::pacote, "--pacote", "PASTA",
     "a pasta do pacote (a do pendrive), que os lançadores passam: o modo de app"},
    {Qual::aviso_fd, "--aviso-fd", "N",
     "o canal do lançador do Mac: \"porta <n>\" e \"erro <texto>\""},
    {Qual::sem_navegador, "--sem-navegador", "", "não abrir o painel no navegador ao subir"},
    {Qual::sem_anuncio, "--sem-anuncio", "", "não se anunciar na rede"},
}};

constexpr std::string_view DESCRICAO = "Servidor de medição do Kestrom";

// A negative number is a value, never an option.
bool parece_opcao(std::string_view a) {
  return a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9');
}

// The options that `nome` names: the one it spells whole, else every one
// it begins.
std::vector<const Opcao*> procura(std::string_view nome) {
  std::vector<const Opcao*> achadas;
  for (const Opcao& o : OPCOES) {
    if (o.nome == nome) return {&o};
    if (o.nome.starts_with(nome)) achadas.push_back(&o);
  }
  return achadas;
}

// The text as an int, or nothing when it is not one.
std::optional<int> inteiro(std::string_view texto) {
  int n = 0;
  const char* fim = texto.data() + texto.size();
  const auto [p, erro] = std::from_chars(texto.data(), fim, n);
  if (texto.empty() || erro != std::errc{} || p != fim) return std::nullopt;
  return n;
}

std::string entre_aspas(std::string_view t) { return "'" + std::string(t) + "'"; }

}  // namespace

LinhaDeComando le_linha_de_comando(std::span<const std::string> argumentos) {
  Opcoes opcoes;
  std::vector<std::string> sobras;  // reported together at the end
  bool so_posicionais = false;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    if (so_posicionais || !parece_opcao(a)) {
      sobras.push_back(a);
      continue;
    }
    if (a == "--") {
      so_posicionais = true;
      continue;
    }
    if (a == "-h") return PedidoDeAjuda{};
    if (!a.starts_with("--")) {
      sobras.push_back(a);
      continue;
    }
    const std::size_t igual = a.find('=');
    const std::string_view nome = std::string_view(a).substr(0, igual);
    const std::vector<const Opcao*> achadas = procura(nome);
    if (achadas.empty()) {
      sobras.push_back(a);
      continue;
    }
    if (achadas.size() > 1) {
      std::string texto = "opção ambígua: " + std::string(nome) + " pode ser ";
      for (std::size_t k = 0; k < achadas.size(); ++k)
        texto += (k ? ", " : "") + std::string(achadas[k]->nome);
      return ErroDeUso{texto};
    }
    const Opcao& o = *achadas.front();
    std::optional<std::string> valor;
    if (igual != std::string::npos) valor = a.substr(igual + 1);
    if (o.valor.empty()) {
      if (valor) return ErroDeUso{"a opção " + std::string(o.nome) + " não leva valor"};
    } else if (!valor) {
      if (i + 1 == argumentos.size() || parece_opcao(argumentos[i + 1]))
        return ErroDeUso{"a opção " + std::string(o.nome) + " precisa de um valor"};
      valor = argumentos[++i];
    }
    switch (o.qual) {
      case Qual::ajuda:
        return PedidoDeAjuda{};
      case Qual::dados:
        opcoes.dados = *valor;
        break;
      case Qual::pacote:
        opcoes.pacote = *valor;
        break;
      case Qual::aviso_fd:
        opcoes.aviso_fd = inteiro(*valor);
        if (!opcoes.aviso_fd)
          return ErroDeUso{"a opção --aviso-fd precisa de um descritor inteiro: " +
                           entre_aspas(*valor)};
        if (*opcoes.aviso_fd < 0) opcoes.aviso_fd.reset();  // no descriptor: no channel
        break;
      case Qual::sem_navegador:
        opcoes.sem_navegador = true;
        break;
      case Qual::sem_anuncio:
        opcoes.sem_anuncio = true;
        break;
    }
  }
  if (!sobras.empty()) {
    std::string texto = "argumentos não reconhecidos:";
    for (const std::string& s : sobras) texto += " " + entre_aspas(s);
    return ErroDeUso{texto};
  }
  return opcoes;
}

std::string uso(std::string_view programa) {
  std::string texto = "uso: " + std::string(programa) + " [-h]";
  for (const Opcao& o : OPCOES) {
    if (o.qual == Qual::ajuda) continue;
    texto += " [" + std::string(o.nome) + (o.valor.empty() ? "" : " " + std::string(o.valor)) + "]";
  }
  return texto + "\n";
}

std::string ajuda(std::string_view programa) {
  std::string texto = uso(programa) + "\n" + std::string(DESCRICAO) + "\n\nopções:\n";
  std::vector<std::string> cabecas;
  std::size_t largura = 0;
  for (const Opcao& o : OPCOES) {
    std::string c = o.qual == Qual::ajuda ? "-h, " + std::string(o.nome) : std::string(o.nome);
    if (!o.valor.empty()) c += " " + std::string(o.valor);
    largura = std::max(largura, c.size());
    cabecas.push_back(std::move(c));
  }
  for (std::size_t k = 0; k < OPCOES.size(); ++k)
    texto += "  " + cabecas[k] + std::string(largura - cabecas[k].size() + 2, ' ') +
             std::string(OPCOES[k].texto) + "\n";
  return texto;
}

std::string texto_do_erro_de_uso(std::string_view programa, const ErroDeUso& erro) {
  return uso(programa) + std::string(programa) + ": erro: " + erro.mensagem + "\n";
}

}  // namespace servidor
