// The panel's side of getting phones to it: the place that came in the
// page's address, the code with the panel's own address (and a place) beside
// the app's, and, on the server's own computer, the notice that no other
// device has reached it. Every text from outside goes in as text, never as
// markup.
import { imagem_do_painel, lugar_do_endereco, no_proprio_computador, SEM_ENDERECO } from './chegada.js';

const PERIODO_DO_ALCANCE_MS = 3000;

const $ = (id) => document.getElementById(id);

// A phone that opened the code has its place in the field and the test
// button focused. `lugar` is the field "Onde você está?", `medir` the button.
function lugar_da_pagina(lugar, medir) {
  const achado = lugar_do_endereco(location.search);
  if (!achado) return;
  const nota = $('t-lugar-nota');
  if (achado.erro) {
    nota.textContent = 'O lugar que veio no endereço ficou de fora: ' + achado.erro + '.';
    nota.hidden = false;
    return;
  }
  lugar.value = achado.lugar;
  lugar.dispatchEvent(new Event('input'));  // remembered like a typed one
  medir.focus({ preventScroll: true });
}

// The panel's code follows the announced address, the port and the place
// typed under it; a place the server refuses shows its word.
function codigo_do_painel() {
  const figura = $('painel-codigo'), img = $('painel-codigo-img'), sem = $('painel-codigo-sem');
  const campo = $('painel-lugar'), erro = $('painel-lugar-erro');
  let chave = null, pedido = 0, url = null;

  async function mostra(lugar) {
    const meu = ++pedido;
    let resposta;
    try {
      resposta = await fetch(imagem_do_painel(lugar), { cache: 'no-store' });
    } catch {
      resposta = null;
    }
    const corpo = resposta?.ok ? await resposta.blob() : await resposta?.json().catch(() => null);
    if (meu !== pedido) return;  // a newer code was asked meanwhile
    if (url) URL.revokeObjectURL(url);
    url = resposta?.ok ? URL.createObjectURL(corpo) : null;
    img.hidden = !url;
    if (url) img.src = url;
    else img.removeAttribute('src');
    erro.hidden = !(resposta?.status === 400 && corpo?.erro);
    erro.querySelector('span').textContent = erro.hidden ? '' : corpo.erro;
    // Without a code, the reason: no network, or the server's answer.
    sem.hidden = Boolean(url) || !erro.hidden;
    if (!sem.hidden) sem.textContent = corpo?.erro ?? 'O servidor não desenhou o código do painel.';
  }

  function atualiza(estado) {
    const em = estado.enderecoAnunciado;
    const nova = [em ?? '', estado.config.portaHttp, campo.value.trim()].join('|');
    if (nova === chave) return;
    chave = nova;
    figura.hidden = false;
    if (!em) {
      ++pedido;
      img.hidden = true;
      erro.hidden = true;
      sem.hidden = false;
      sem.textContent = SEM_ENDERECO;
      return;
    }
    mostra(campo.value.trim());
  }
  return atualiza;
}

// Asked only by the page on the server's own computer, every few seconds:
// from a phone the question answers itself.
function alcance() {
  const caixa = $('alcance');
  let ultimo = -Infinity;

  async function pergunta() {
    let aviso;
    try {
      const r = await fetch('/api/alcance', { cache: 'no-store' });
      if (!r.ok) return;
      ({ aviso } = await r.json());
    } catch {
      return;  // the state poll already says the server is away
    }
    caixa.hidden = !aviso;
    if (!aviso) return;
    $('alcance-causa').hidden = !aviso.causa;
    $('alcance-causa').textContent = aviso.causa ?? '';
    $('alcance-passos').replaceChildren(...(aviso.passos ?? []).map((p) => {
      const li = document.createElement('li');
      li.textContent = p;
      return li;
    }));
  }

  return () => {
    if (!no_proprio_computador(location.hostname) || Date.now() - ultimo < PERIODO_DO_ALCANCE_MS) return;
    ultimo = Date.now();
    pergunta();
  };
}

// Wires it all to the page; gives the function that each state answer calls.
export function liga_chegada({ lugar, medir }) {
  lugar_da_pagina(lugar, medir);
  const codigo = codigo_do_painel(), pergunta = alcance();
  let ultimo = null;
  $('painel-lugar').addEventListener('input', () => ultimo && codigo(ultimo));
  return (estado) => {
    ultimo = estado;
    codigo(estado);
    pergunta();
  };
}
