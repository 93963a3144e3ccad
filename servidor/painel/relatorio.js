// The report page (/relatorio): the history by place for the customer, with
// the server it was measured against, the period, a chart of each place's
// download and upload, and the technician's notes, which the server keeps on
// the stick beside the history (/api/notas).
import { graficoDeBarras, maiorDe } from './barras.js';
import { frase, motivoDoPendrive } from './formato.js';
import { extremos, porLugar } from './lugares.js';
import { comUnidade, quandoDe, tabelaDeLugares } from './tabela_de_lugares.js';

const $ = (id) => document.getElementById(id);
const POR_GRAFICO = 12;    // places per chart: each chart stays whole on one page
const ESPERA_MS = 700;     // typing pauses this long before the notes are saved

async function pede(caminho, opcoes = {}) {
  const r = await fetch(caminho, { cache: 'no-store', ...opcoes });
  let j = null;
  try {
    j = await r.json();
  } catch {
    // told below
  }
  if (!r.ok || !j || typeof j !== 'object') throw new Error(typeof j?.erro === 'string' ? j.erro : 'o servidor não respondeu');
  return j;
}

// Where the server's own link was during the runs: they may differ, when
// the computer moved from the cable to the Wi-Fi between two of them.
function linhaDoCabo(medidas) {
  const conta = (c) => medidas.filter((r) => (r.cabo ?? null) === c).length;
  const [cabo, wifi, sem] = [conta(1), conta(0), medidas.length - conta(1) - conta(0)];
  if (cabo === medidas.length) return 'no cabo: os números são só do Wi-Fi de cada aparelho.';
  if (wifi === medidas.length) return 'no Wi-Fi: o sinal cruzou o ar duas vezes, e os números somam os dois trechos.';
  if (sem === medidas.length) return 'sem saber se estava no cabo ou no Wi-Fi.';
  const partes = [[cabo, 'no cabo'], [wifi, 'no Wi-Fi'], [sem, 'sem saber se no cabo']].filter(([n]) => n)
    .map(([n, onde]) => onde + ' em ' + n + (n === 1 ? ' medida' : ' medidas'));
  return partes.join(', ') + '.';
}

const dia = (d) => d.toLocaleDateString('pt-BR', { day: '2-digit', month: '2-digit', year: 'numeric' });
const hora = (d) => d.toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit' });

// From the oldest run to the newest, on the computer's calendar.
function periodo(inicio, fim) {
  if (dia(inicio) !== dia(fim)) return 'De ' + dia(inicio) + ', ' + hora(inicio) + ' a ' + dia(fim) + ', ' + hora(fim);
  return 'Em ' + dia(fim) + (hora(inicio) === hora(fim) ? ', às ' + hora(fim) : ', das ' + hora(inicio) + ' às ' + hora(fim));
}

function mostra(medidas, estado) {
  $('emitido').textContent = quandoDe(Date.now());
  const nome = medidas[0]?.servidor ?? estado?.config?.nome ?? '—';
  $('servidor').textContent = 'Servidor “' + nome + '”' + (medidas.length ? ', ' + linhaDoCabo(medidas) : '.');
  document.title = 'Kestrom: relatório do Wi-Fi, ' + nome;
  $('vazio').hidden = medidas.length > 0;
  $('por-lugar').hidden = medidas.length === 0;
  if (!medidas.length) {
    $('periodo').textContent = 'Nenhuma medida guardada.';
    return;
  }
  const grupos = porLugar(medidas);
  const lugares = grupos.filter((g) => g.chave !== '').length;
  const aparelhos = new Set(medidas.map((r) => r.cliente)).size;
  $('periodo').textContent = periodo(new Date(medidas.at(-1).quando), new Date(medidas[0].quando)) + ': ' + medidas.length +
    (medidas.length === 1 ? ' medida' : ' medidas') + ' em ' + lugares + (lugares === 1 ? ' lugar' : ' lugares') +
    ', de ' + aparelhos + (aparelhos === 1 ? ' aparelho.' : ' aparelhos.');
  const ext = extremos(grupos);
  const dito = (c) => c.grupo.lugar + ' (' + comUnidade(c.medida.resumo.download) + ')';
  $('extremos').textContent = [ext.melhor && 'Melhor lugar: ' + dito(ext.melhor),
                               ext.pior && (ext.melhor ? 'pior: ' : 'Pior lugar: ') + dito(ext.pior)]
    .filter(Boolean).join(' · ') + ', pela última medida de cada um.';
  $('extremos').hidden = !ext.melhor && !ext.pior;
  $('tabela').innerHTML = tabelaDeLugares(grupos, ext, { papel: true });
  const juntos = medidas.filter((r) => r.aoMesmoTempo === true).length;
  $('junto').hidden = juntos === 0;
  $('junto').textContent = (juntos === 1 ? 'Uma medida' : juntos + ' medidas') + ' “ao mesmo tempo”: outro aparelho ' +
    'mediu junto, e os números dos dois se misturam; vale medir de novo, um de cada vez.';
  const partes = [];
  for (let i = 0; i < grupos.length; i += POR_GRAFICO) {
    partes.push('<figure>' + graficoDeBarras(grupos.slice(i, i + POR_GRAFICO), 'hachura-' + i, maiorDe(grupos)) + '</figure>');
  }
  $('graficos').innerHTML = partes.join('');
}

// ---- Notes ---------------------------------------------------------------

const notas = $('notas'), impressas = $('notas-impressas'), estadoDasNotas = $('notas-estado');
let espera = null;

function copiaParaOPapel() {
  impressas.textContent = notas.value;
  impressas.classList.toggle('vazias', notas.value.trim() === '');
}

function disseDasNotas(j) {
  estadoDasNotas.textContent = j.gravado ? 'Guardadas no pendrive, com o histórico.'
    : motivoDoPendrive(j, 'Guardadas só até o servidor desligar: a pasta não aceita gravação.');
}

async function leNotas() {
  try {
    const j = await pede('/api/notas');
    notas.value = typeof j.notas === 'string' ? j.notas : '';
    if (!j.gravado) disseDasNotas(j);
  } catch (e) {
    estadoDasNotas.textContent = frase('As notas guardadas não vieram: ', e.message);
  }
  copiaParaOPapel();
}

async function guardaNotas() {
  clearTimeout(espera);
  espera = null;
  const texto = notas.value;
  try {
    const j = await pede('/api/notas', {
      method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ notas: texto }),
    });
    if (notas.value === texto) disseDasNotas(j);
  } catch (e) {
    estadoDasNotas.textContent = frase('Não guardou as notas: ', e.message);
  }
}

notas.addEventListener('input', () => {
  copiaParaOPapel();
  estadoDasNotas.textContent = '';
  clearTimeout(espera);
  espera = setTimeout(guardaNotas, ESPERA_MS);
});
notas.addEventListener('blur', () => espera && guardaNotas());
$('imprimir').addEventListener('click', () => window.print());

async function carrega() {
  const [medidas, estado] = await Promise.allSettled([pede('/api/medidas'), pede('/api/estado')]);
  if (medidas.status !== 'fulfilled' || !Array.isArray(medidas.value.medidas)) {
    $('periodo').textContent = frase('O histórico não veio: ', medidas.reason?.message ?? 'resposta sem medidas');
    return;
  }
  mostra(medidas.value.medidas, estado.value ?? null);
}

// Settles once the page holds its data and notes: what a print (or a test)
// waits for.
window.relatorio = Promise.all([carrega(), leNotas()]);
