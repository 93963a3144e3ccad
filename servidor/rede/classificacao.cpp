#include "servidor/rede/classificacao.h"

#include <algorithm>
#include <system_error>

namespace rede {
namespace {

constexpr std::string_view BRANCOS = " \t\r\n\f\v";

std::string_view apara(std::string_view s) {
  const std::size_t inicio = s.find_first_not_of(BRANCOS);
  if (inicio == std::string_view::npos) return {};
  return s.substr(inicio, s.find_last_not_of(BRANCOS) - inicio + 1);
}

std::string maiusculas(std::string_view s) {
  std::string m(s);
  for (char& c : m)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return m;
}

// Calls `faz` with each line of `texto`, without its line feed.
template <typename F>
void por_linha(std::string_view texto, F faz) {
  while (!texto.empty()) {
    const std::size_t fim = texto.find('\n');
    faz(texto.substr(0, fim));
    if (fim == std::string_view::npos) return;
    texto.remove_prefix(fim + 1);
  }
}

bool diretorio(const std::filesystem::path& p) {
  std::error_code e;
  return std::filesystem::is_directory(p, e);
}

}  // namespace

Placas placas_do_networksetup(std::string_view saida) {
  constexpr std::string_view PORTA = "Hardware Port:";
  constexpr std::string_view DISPOSITIVO = "Device:";
  Placas placas;
  for (;;) {
    const std::size_t proxima = saida.find(PORTA);
    const std::string_view pedaco = saida.substr(0, proxima);
    if (const std::size_t d = pedaco.find(DISPOSITIVO); d != std::string_view::npos) {
      const std::string_view resto = pedaco.substr(d + DISPOSITIVO.size());
      const std::size_t inicio = resto.find_first_not_of(BRANCOS);
      if (inicio != std::string_view::npos) {
        const std::string_view nome =
            resto.substr(inicio, resto.find_first_of(BRANCOS, inicio) - inicio);
        placas.fisicas.emplace(nome);
        if (apara(pedaco).starts_with("Wi-Fi")) placas.wifi.emplace(nome);
      }
    }
    if (proxima == std::string_view::npos) return placas;
    saida.remove_prefix(proxima + PORTA.size());
  }
}

std::set<std::string> fisicas_do_powershell(std::string_view saida) {
  std::set<std::string> fisicas;
  por_linha(saida, [&](std::string_view linha) {
    linha = apara(linha);
    if (linha.starts_with('{')) fisicas.insert(maiusculas(linha));
  });
  return fisicas;
}

std::set<std::string> wifi_do_netsh(std::string_view saida) {
  std::set<std::string> wifi;
  por_linha(saida, [&](std::string_view linha) {
    linha = apara(linha);
    if (!maiusculas(linha.substr(0, 4)).starts_with("GUID")) return;
    const std::size_t dois_pontos = linha.find(':');
    if (dois_pontos == std::string_view::npos) return;
    wifi.insert("{" + maiusculas(apara(linha.substr(dois_pontos + 1))) + "}");
  });
  return wifi;
}

bool contem_sem_caixa(const std::set<std::string>& nomes, std::string_view nome) {
  const std::string procurado = maiusculas(nome);
  return std::any_of(nomes.begin(), nomes.end(),
                     [&](const std::string& n) { return maiusculas(n) == procurado; });
}

bool fisica_no_sys(const std::filesystem::path& raiz, std::string_view nome) {
  return diretorio(raiz / nome / "device");
}

bool wifi_no_sys(const std::filesystem::path& raiz, std::string_view nome) {
  return diretorio(raiz / nome / "wireless");
}

}  // namespace rede
