#include <windows.h>

#include <netfw.h>
#include <oleauto.h>

#include <cwctype>
#include <string>

#include "plataforma/firewall.h"

namespace plataforma {
namespace {

// HNetCfg.FwPolicy2, the firewall's policy as any user may read it.
const CLSID POLITICA = {
    0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};

// Owns one reference to a COM object.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (_p) _p->Release();
  }
  T** endereco() { return &_p; }
  void** vazio() { return reinterpret_cast<void**>(&_p); }
  T* operator->() const { return _p; }
  T* get() const { return _p; }
  explicit operator bool() const { return _p != nullptr; }

 private:
  T* _p = nullptr;
};

class Texto {
 public:
  Texto() = default;
  Texto(const Texto&) = delete;
  Texto& operator=(const Texto&) = delete;
  ~Texto() { ::SysFreeString(_b); }
  BSTR* endereco() { return &_b; }
  std::wstring valor() const { return _b ? std::wstring(_b, ::SysStringLen(_b)) : std::wstring(); }

 private:
  BSTR _b = nullptr;
};

std::wstring minusculas(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring este_programa() {
  std::wstring caminho(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, caminho.data(), static_cast<DWORD>(caminho.size()));
  caminho.resize(n);
  return minusculas(caminho);
}

// Several networks at once: the firewall applies each its own profile, and
// a phone may come by the most closed one, which is named first.
NET_FW_PROFILE_TYPE2 perfil_de(long perfis, CategoriaDaRede& categoria) {
  if (perfis & NET_FW_PROFILE2_PUBLIC)
    return categoria = CategoriaDaRede::publica, NET_FW_PROFILE2_PUBLIC;
  if (perfis & NET_FW_PROFILE2_PRIVATE)
    return categoria = CategoriaDaRede::privada, NET_FW_PROFILE2_PRIVATE;
  if (perfis & NET_FW_PROFILE2_DOMAIN)
    return categoria = CategoriaDaRede::dominio, NET_FW_PROFILE2_DOMAIN;
  return NET_FW_PROFILE2_PUBLIC;
}

// What the enabled inbound rules for this program say in `perfil`: a block
// wins over an allow, as in the firewall; none, the profile's default.
Firewall pelas_regras(INetFwPolicy2* politica, NET_FW_PROFILE_TYPE2 perfil) {
  Com<INetFwRules> regras;
  Com<IUnknown> lista;
  Com<IEnumVARIANT> uma_a_uma;
  if (FAILED(politica->get_Rules(regras.endereco())) || !regras ||
      FAILED(regras->get__NewEnum(lista.endereco())) || !lista ||
      FAILED(lista->QueryInterface(__uuidof(IEnumVARIANT), uma_a_uma.vazio())))
    return Firewall::nao_sei;
  const std::wstring programa = este_programa();
  bool deixa = false;
  VARIANT v;
  ::VariantInit(&v);
  for (ULONG lidas = 0; uma_a_uma->Next(1, &v, &lidas) == S_OK && lidas == 1; ::VariantClear(&v)) {
    Com<INetFwRule> regra;
    if (v.vt != VT_DISPATCH || !v.pdispVal ||
        FAILED(v.pdispVal->QueryInterface(__uuidof(INetFwRule), regra.vazio())))
      continue;
    Texto aplicativo;
    NET_FW_RULE_DIRECTION direcao{};
    VARIANT_BOOL ligada = VARIANT_FALSE;
    long perfis = 0;
    NET_FW_ACTION acao{};
    if (FAILED(regra->get_ApplicationName(aplicativo.endereco())) ||
        minusculas(aplicativo.valor()) != programa || FAILED(regra->get_Direction(&direcao)) ||
        direcao != NET_FW_RULE_DIR_IN || FAILED(regra->get_Enabled(&ligada)) || !ligada ||
        FAILED(regra->get_Profiles(&perfis)) || !(perfis & perfil) ||
        FAILED(regra->get_Action(&acao)))
      continue;
    if (acao == NET_FW_ACTION_BLOCK) {
      ::VariantClear(&v);
      return Firewall::bloqueia;
    }
    deixa = true;
  }
  ::VariantClear(&v);
  if (deixa) return Firewall::deixa;
  NET_FW_ACTION padrao{};
  if (FAILED(politica->get_DefaultInboundAction(perfil, &padrao))) return Firewall::nao_sei;
  return padrao == NET_FW_ACTION_BLOCK ? Firewall::bloqueia : Firewall::deixa;
}

LeituraDoFirewall le(INetFwPolicy2* politica) {
  LeituraDoFirewall l;
  l.do_windows = true;
  long perfis = 0;
  if (FAILED(politica->get_CurrentProfileTypes(&perfis))) return l;
  const NET_FW_PROFILE_TYPE2 perfil = perfil_de(perfis, l.categoria);
  VARIANT_BOOL ligado = VARIANT_FALSE, tudo = VARIANT_FALSE;
  if (FAILED(politica->get_FirewallEnabled(perfil, &ligado))) return l;
  if (!ligado) {
    l.estado = Firewall::desligado;
  } else if (SUCCEEDED(politica->get_BlockAllInboundTraffic(perfil, &tudo)) && tudo) {
    l.estado = Firewall::bloqueia;
  } else {
    l.estado = pelas_regras(politica, perfil);
  }
  return l;
}

}  // namespace

// Only reads: no rule is added, no prompt shown, no right asked for.
LeituraDoFirewall le_firewall() noexcept {
  LeituraDoFirewall l;
  l.do_windows = true;
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return l;
  try {
    Com<INetFwPolicy2> politica;
    if (SUCCEEDED(::CoCreateInstance(POLITICA, nullptr, CLSCTX_INPROC_SERVER,
                                     __uuidof(INetFwPolicy2), politica.vazio())) &&
        politica)
      l = le(politica.get());
  } catch (...) {
    l = {};  // out of memory for a path: not knowing is the answer
    l.do_windows = true;
  }
  if (SUCCEEDED(com)) ::CoUninitialize();
  return l;
}

}  // namespace plataforma
