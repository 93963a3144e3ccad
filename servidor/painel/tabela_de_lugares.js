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

// Columns of the places: head and cell. `usosJuntos` puts the three verdicts
// in one column, as a screen has room for; paper gives each its own.
function colunasDeLugar({ usosJuntos }) {
  const usos = usosJuntos
    ? [['Chamada · Vídeo · Jogo', (g) => USOS.map(([k]) => classeDe(g.classes[k])).join(' · ')]]
    : USOS.map(([k, rotulo]) => [rotulo, (g) => classeDe(g.classes[k])]);
  return [
    ['Medidas', (g) => String(g.medidas.length)],
    ['Aparelhos', (g) => String(g.aparelhos)],
    ['Última', (g) => quandoDe(g.ultima.quando)],
    ['Download', (g) => comUnidade(g.medianas.download)],
    ['Upload', (g) => comUnidade(g.medianas.upload)],
    ['Latência', (g) => ms(g.medianas.latency)],
    ['Com carga', (g) => ms(g.medianas.comCarga)],
    ['Perda', (g) => perdaDe(g.medianas.packetLoss)],
    ...usos,
  ];
}

// Each cell carries its column's name, which a narrow screen shows in place
// of the heads. `lugar(g, nome)` writes the place's cell around its name and
// marks (the panel's opening button); `abaixo(g)`, markup of a row under the
// place's own, or ''.
export function tabelaDeLugares(grupos, ext, { usosJuntos = true, lugar = (g, nome) => nome, abaixo = () => '' } = {}) {
  const colunas = colunasDeLugar({ usosJuntos });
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
