#include "servidor/anuncio.h"

#include <atomic>

#include "plataforma/perene.h"
#include "servidor/config/configuracao.h"
#include "servidor/config/identidade.h"
#include "servidor/portas.h"
#include "servidor/rede/endereco.h"

namespace servidor {
namespace {

std::atomic<rede::Anunciante*> anunciante{nullptr};

}  // namespace

void cria_anuncio(bool querido) { anunciante = &plataforma::perene<rede::Anunciante>(querido); }

rede::Anunciante& ANUNCIO() {
  if (rede::Anunciante* a = anunciante.load()) return *a;
  static rede::Anunciante* const desligado = &plataforma::perene<rede::Anunciante>(false);
  return *desligado;
}

void anuncia() {
  const auto c = CFG.atual();
  ANUNCIO().anuncia(c->nome, porta_de(c->portaHttp), porta_de(c->portaEco),
                    nome_do_host(COMPUTADOR()));
}

void confere_anuncio() {
  rede::Anunciante& a = ANUNCIO();
  if (!a.motivo() && rede::endereco_anunciado() != a.endereco()) anuncia();
}

rede::TextoDaBandeja texto_da_bandeja() { return ANUNCIO().texto_da_bandeja(CFG.atual()->nome); }

}  // namespace servidor
