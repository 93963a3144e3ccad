// The report's bar chart: for each place its median download and upload, on
// one scale in Mbit/s with its axis, as SVG markup. Drawn for paper in black
// and white: download a solid bar, upload a hatched one, each with its figure
// written as the table shows it. Pure: no DOM.
import { escapa, fmt } from './formato.js';
import { comUnidade } from './tabela_de_lugares.js';

export const LARGURA = 680;           // user units; the figure is as wide as the page's text
const MARGEM = 8, FIGURA = 76;         // left margin; room after a bar for its figure
const ROTULO = 15, BARRA = 11, VAO = 3, ENTRE = 10, EIXO = 30, LEGENDA = 24;
const TINTA = '#1f1f1f';

// A round step for about five intervals from 0 to `maior`, and the top.
export function escala(maior) {
  if (!(maior > 0)) return { passo: 1, topo: 1 };
  const bruto = maior / 5, potencia = 10 ** Math.floor(Math.log10(bruto));
  const passo = [1, 2, 2.5, 5, 10].map((m) => m * potencia).find((p) => p >= bruto);
  return { passo, topo: Math.ceil(maior / passo - 1e-9) * passo };
}

// The fewest decimals that write every tick exactly.
const casas = (passo) => [0, 1, 2, 3].find((c) => Math.abs(Math.round(passo * 10 ** c) - passo * 10 ** c) < 1e-6) ?? 3;

// The largest median of the places, in Mbit/s.
export const maiorDe = (grupos) =>
  Math.max(0, ...grupos.flatMap((g) => [g.medianas.download, g.medianas.upload].map((v) => (v ?? 0) / 1e6)));

// The places in the order given; `id` names the hatching pattern (one per
// chart on the page); `maior` sets the scale, so that the charts of one
// report, each with some of its places, share it. The height follows the
// number of places.
export function graficoDeBarras(grupos, id = 'hachura', maior = maiorDe(grupos)) {
  const { passo, topo } = escala(maior);
  const largura = LARGURA - MARGEM - FIGURA;
  const x = (m) => MARGEM + m / topo * largura;
  const bloco = ROTULO + 2 * BARRA + VAO + ENTRE;
  const altura = LEGENDA + grupos.length * bloco + EIXO;
  const fundo = LEGENDA + grupos.length * bloco;
  const partes = [];
  partes.push('<defs><pattern id="' + id + '" width="5" height="5" patternUnits="userSpaceOnUse" ' +
              'patternTransform="rotate(45)"><rect width="5" height="5" fill="#fff"/><line x1="0" y1="0" x2="0" y2="5" ' +
              'stroke="' + TINTA + '" stroke-width="2"/></pattern></defs>');
  // Legend.
  partes.push('<rect x="' + MARGEM + '" y="4" width="14" height="10" fill="' + TINTA + '"/>' +
              '<text x="' + (MARGEM + 20) + '" y="13">Download (mediana)</text>' +
              '<rect x="' + (MARGEM + 150) + '" y="4" width="14" height="10" fill="url(#' + id + ')" stroke="' + TINTA +
              '"/><text x="' + (MARGEM + 170) + '" y="13">Upload (mediana)</text>');
  // Grid and axis.
  for (let i = 0; i * passo <= topo + 1e-9; i++) {
    const m = i * passo;
    const gx = x(m).toFixed(1);
    partes.push('<line x1="' + gx + '" y1="' + LEGENDA + '" x2="' + gx + '" y2="' + fundo + '" stroke="#bbb" ' +
                'stroke-width="0.6"' + (m ? ' stroke-dasharray="2 2"' : '') + '/>' +
                '<text x="' + gx + '" y="' + (fundo + 13) + '" text-anchor="middle">' + fmt(m, casas(passo)) + '</text>');
  }
  partes.push('<line x1="' + MARGEM + '" y1="' + fundo + '" x2="' + x(topo).toFixed(1) + '" y2="' + fundo + '" stroke="' +
              TINTA + '"/><text x="' + x(topo).toFixed(1) + '" y="' + (fundo + 27) + '" text-anchor="end">Mbit/s</text>');
  grupos.forEach((g, i) => {
    const y = LEGENDA + i * bloco;
    partes.push('<text class="lugar" x="' + MARGEM + '" y="' + (y + 11) + '">' +
                (g.lugar ? escapa(g.lugar) : 'sem lugar') + '</text>');
    [[g.medianas.download, TINTA], [g.medianas.upload, 'url(#' + id + ')']].forEach(([v, tinta], j) => {
      const yb = y + ROTULO + j * (BARRA + VAO);
      const w = v ? Math.max(1, x(v / 1e6) - MARGEM) : 0;
      if (w) {
        partes.push('<rect x="' + MARGEM + '" y="' + yb + '" width="' + w.toFixed(1) + '" height="' + BARRA + '" fill="' +
                    tinta + '" stroke="' + TINTA + '" stroke-width="0.8"/>');
      }
      partes.push('<text x="' + (MARGEM + w + 4).toFixed(1) + '" y="' + (yb + 9) + '">' + comUnidade(v) + '</text>');
    });
  });
  return '<svg xmlns="http://www.w3.org/2000/svg" class="barras" viewBox="0 0 ' + LARGURA + ' ' + altura + '" width="' +
    LARGURA + '" height="' + altura + '" role="img" aria-label="Download e upload por lugar, em Mbit/s" ' +
    'font-size="10" fill="' + TINTA + '">' + partes.join('') + '</svg>';
}
