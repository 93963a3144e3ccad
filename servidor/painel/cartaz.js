// The poster page: the server's name, the panel's code with its address in
// text, the three steps and a code for each place typed, laid out for one A4
// sheet that the browser prints. Every text from outside goes in as text.
import { endereco_do_painel, imagem_do_painel, lugares_do_cartaz, SEM_ENDERECO } from './chegada.js';

const GUARDADOS = 'kestrom.cartaz.lugares';
const $ = (id) => document.getElementById(id);
const campo = $('lugares-txt');
let ESTADO = null;

function desenha() {
  if (!ESTADO) return;
  const em = ESTADO.enderecoAnunciado, porta = ESTADO.config.portaHttp;
  const { lugares, recusados } = lugares_do_cartaz(campo.value);
  $('recusados').hidden = recusados.length === 0;
  $('recusados').textContent = 'Ficaram de fora: ' + recusados.map(([t, motivo]) => '“' + t + '” (' + motivo + ')').join('; ') + '.';
  $('sem').hidden = Boolean(em);
  $('sem').textContent = em ? '' : SEM_ENDERECO;
  $('principal').hidden = !em;
  $('lugares').hidden = !em || lugares.length === 0;
  $('folha').classList.toggle('com-lugares', Boolean(em) && lugares.length > 0);
  if (!em) return;
  $('endereco').textContent = endereco_do_painel(em, porta);
  if ($('qr').getAttribute('src') !== imagem_do_painel()) $('qr').src = imagem_do_painel();
  $('grade').replaceChildren(...lugares.map((lugar) => {
    const caixa = document.createElement('figure');
    caixa.className = 'lugar';
    const img = document.createElement('img');
    img.alt = 'Código do painel em ' + lugar;
    img.src = imagem_do_painel(lugar);
    const nome = document.createElement('b');
    nome.textContent = lugar;
    caixa.append(img, nome);
    return caixa;
  }));
}

async function carrega() {
  try {
    const r = await fetch('/api/estado', { cache: 'no-store' });
    if (!r.ok) throw new Error(String(r.status));
    ESTADO = await r.json();
  } catch {
    $('sem').hidden = false;
    $('sem').textContent = 'O servidor não respondeu: abra o cartaz pelo painel, com o servidor no ar.';
    return;
  }
  const nome = ESTADO.nomeAnunciado ?? ESTADO.config.nome;
  $('nome').textContent = nome;
  document.title = 'Kestrom: cartaz de ' + nome;
  desenha();
}

try {
  campo.value = localStorage.getItem(GUARDADOS) ?? '';
} catch {
  // storage refused: the list starts empty
}
campo.addEventListener('input', () => {
  try {
    localStorage.setItem(GUARDADOS, campo.value);
  } catch {
    // nothing to remember it in
  }
  desenha();
});
$('imprimir').addEventListener('click', () => window.print());
carrega();
