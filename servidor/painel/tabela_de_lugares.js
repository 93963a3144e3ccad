// The history's tables as markup: the places of porLugar with their medians,
// and the runs of one place. The panel and the report write the same table;
// every text that a client stored (place, address) is escaped here. Pure
// functions: no DOM, so that node tests read the very cells the pages show.
import { ausente, escapa, fmt, ms, numeroMbps } from './formato.js';
import { comCarga } from './lugares.js';
import { CLASSE, USOS } from './notas.js';

export const mbpsDe = (bps) => (ausente(bps) ? '—' : numeroMbps(bps / 1e6));
export const comUnidade = (bps) => (ausente(bps) ? '—' : mbpsDe(bps) + ' Mbps');
export const perdaDe = (v) => (ausente(v) ? '—' : fmt(v * 100, 1) + '%');
export const quandoDe = (quando) => new Date(quando).toLocaleString('pt-BR', {
  day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit',
});
export const classeDe = (nome) => CLASSE[nome] ?? '—';

export const AO_MESMO_TEMPO = 'Outro aparelho mediu ao mesmo tempo: os números dos dois se misturam. ' +
                              'Meça de novo, um de cada vez.';

const marca = (classe, texto, titulo = '') =>
  ' <span class="marca ' + classe + '"' + (titulo ? ' title="' + escapa(titulo) + '"' : '') + '>' + texto + '</span>';

export function nomeDoLugar(g) {
  return g.lugar ? escapa(g.lugar) : '<span class="sem-lugar">sem lugar</span>';
}

// The marks of a place: best, worst, runs mixed with another device's.
function marcasDoLugar(g, { melhor, pior }) {
  const n = g.aoMesmoTempo;
  return (melhor?.grupo === g ? marca('melhor', 'melhor') : '') + (pior?.grupo === g ? marca('pior', 'pior') : '') +
    (n ? marca('junto', n === 1 ? '1 medida ao mesmo tempo' : n + ' medidas ao mesmo tempo', AO_MESMO_TEMPO) : '');
}

// Columns of the places: head and cell. A screen has the room for the units
// in each cell and the three verdicts in one column; paper, a column for
// each verdict under a short head, the units in the heads and the day
// without its year (the period above gives it).
function colunasDeLugar({ papel }) {
  const numero = (v, c) => (ausente(v) ? '—' : fmt(v, c));
  const usos = papel
    ? USOS.map(([k, rotulo]) => [k === 'rtc' ? 'Chamada' : rotulo, (g) => classeDe(g.classes[k])])
    : [['Chamada · Vídeo · Jogo', (g) => USOS.map(([k]) => classeDe(g.classes[k])).join(' · ')]];
  const [mbit, mili, cento] = papel ? [mbpsDe, (v) => numero(v, 1), (v) => numero(ausente(v) ? v : v * 100, 1)]
                                    : [comUnidade, ms, perdaDe];
  const u = (unidade) => (papel ? ' (' + unidade + ')' : '');
  const dia = (quando) => (papel ? new Date(quando).toLocaleString('pt-BR', {
    day: '2-digit', month: '2-digit', hour: '2-digit', minute: '2-digit' }) : quandoDe(quando));
  return [
    ['Medidas', (g) => String(g.medidas.length)],
    ['Aparelhos', (g) => String(g.aparelhos)],
    ['Última', (g) => dia(g.ultima.quando)],
    ['Download' + u('Mbps'), (g) => mbit(g.medianas.download)],
    ['Upload' + u('Mbps'), (g) => mbit(g.medianas.upload)],
    ['Latência' + u('ms'), (g) => mili(g.medianas.latency)],
    ['Com carga' + u('ms'), (g) => mili(g.medianas.comCarga)],
    ['Perda' + u('%'), (g) => cento(g.medianas.packetLoss)],
    ...usos,
  ];
}

// Each cell carries its column's name, which a narrow screen shows in place
// of the heads. `lugar(g, nome)` writes the place's cell around its name and
// marks (the panel's opening button); `abaixo(g)`, markup of a row under the
// place's own, or ''.
export function tabelaDeLugares(grupos, ext, { papel = false, lugar = (g, nome) => nome, abaixo = () => '' } = {}) {
  const colunas = colunasDeLugar({ papel });
  const cabeca = '<thead><tr><th>Lugar</th>' + colunas.map(([c]) => '<th>' + c + '</th>').join('') + '</tr></thead>';
  const corpo = grupos.map((g) => '<tbody><tr class="do-lugar"><td class="lugar" data-rotulo="Lugar">' +
    lugar(g, nomeDoLugar(g) + marcasDoLugar(g, ext)) + '</td>' +
    colunas.map(([c, celula]) => '<td data-rotulo="' + c + '"><span>' + celula(g) + '</span></td>').join('') + '</tr>' +
    abaixo(g) + '</tbody>').join('');
  return '<table class="lugares">' + cabeca + corpo + '</table>';
}

const COLUNAS_DA_MEDIDA = [
  ['Quando', (r) => quandoDe(r.quando) + (r.aoMesmoTempo === true ? marca('junto', 'ao mesmo tempo', AO_MESMO_TEMPO) : '')],
  ['Aparelho', (r) => escapa(r.cliente)],
  ['Download', (r) => comUnidade(r.resumo.download)],
  ['Upload', (r) => comUnidade(r.resumo.upload)],
  ['Latência', (r) => ms(r.resumo.latency)],
  ['Com carga', (r) => ms(comCarga(r))],
  ['Perda', (r) => perdaDe(r.resumo.packetLoss)],
  ['Chamada · Vídeo · Jogo', (r) => USOS.map(([k]) => classeDe(r.notas?.[k]?.classificationName)).join(' · ')],
];

// The runs of one place, newest first.
export function tabelaDeMedidas(medidas) {
  return '<table class="medidas"><thead><tr>' + COLUNAS_DA_MEDIDA.map(([c]) => '<th>' + c + '</th>').join('') +
    '</tr></thead><tbody>' + medidas.map((r) => '<tr>' + COLUNAS_DA_MEDIDA.map(([c, celula]) =>
    '<td data-rotulo="' + c + '"><span>' + celula(r) + '</span></td>').join('') + '</tr>').join('') + '</tbody></table>';
}
