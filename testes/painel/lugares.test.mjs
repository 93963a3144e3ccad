// The history by place, the report's chart and the figures as the panel
// writes them, as pure functions in Node: no browser, no server. The
// loaded-latency case runs the real engine's own result calculations.
//
// KESTROM_PROGRAMA names the program folder (the served modules and engine).
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

const PROGRAMA = process.env.KESTROM_PROGRAMA;
const modulo = (nome) => import(pathToFileURL(join(PROGRAMA, 'painel', nome)));
const { numeroMbps, vazao } = await modulo('formato.js');
const { chaveDoLugar, extremos, mediana, porLugar } = await modulo('lugares.js');
const { resumoMedido } = await modulo('resumo_medido.js');
const { escala, graficoDeBarras } = await modulo('barras.js');
const { tabelaDeLugares } = await modulo('tabela_de_lugares.js');

let minuto = 0;
// A stored run, newest first when made in order and reversed.
function medida(lugar, cliente, resumo = {}, notas = {}) {
  minuto++;
  return { quando: new Date(Date.UTC(2026, 11, 18, 20, minuto)).toISOString(), lugar, cliente, servidor: 'Sala',
           endereco: '10.0.0.5', cabo: 1, duracao: 20, resumo, notas };
}

test('figuras em Mbit/s: uma casa abaixo de 10, duas abaixo de 1', () => {
  const casos = [[1968.4, '1.968'], [12.3, '12'], [10, '10'], [9.96, '10'], [9.94, '9,9'], [1.9, '1,9'], [1, '1,0'],
                 [0.996, '1,0'], [0.994, '0,99'], [0.5, '0,50'], [0.004, '0,00']];
  assert.deepEqual(casos.map(([m]) => numeroMbps(m)), casos.map(([, t]) => t));
  assert.equal(vazao(1.9e6), '1,9 Mbps');
  assert.equal(vazao(null), '—');
});

test('o mesmo lugar com outras maiúsculas, acentos e espaços em volta', () => {
  const iguais = ['Sala', 'sala ', ' SALA', 'Sála', '\tsala\n'];
  assert.deepEqual(new Set(iguais.map(chaveDoLugar)), new Set(['sala']));
  const diferentes = ['Quarto 2', 'Quarto  2', 'Quarto2', ''];
  assert.equal(new Set(diferentes.map(chaveDoLugar)).size, diferentes.length);
});

test('medianas: do meio, a média dos dois do meio, sem o que não foi medido', () => {
  const casos = [[[3], 3], [[5, 1, 3], 3], [[4, 1, 3, 2], 2.5], [[null, 7, undefined, NaN], 7], [[null], null], [[], null]];
  for (const [valores, esperado] of casos) assert.equal(mediana(valores), esperado, JSON.stringify(valores));
});

test('agrupa por lugar: contagens, última grafia, medianas, notas do meio', () => {
  const nota = (c) => ({ points: 1, classificationName: c });
  const medidas = [
    medida('Sala', '10.0.0.9', { download: 100e6, upload: 10e6, latency: 4, downLoadedLatency: 20, packetLoss: 0 },
           { rtc: nota('great'), gaming: nota('bad') }),
    medida('Quarto 2', '10.0.0.9', { download: 30e6, upload: 3e6, latency: 9 }),
    medida('SALA', '10.0.0.7', { download: 60e6, upload: null, latency: 6, downLoadedLatency: 30, upLoadedLatency: 50 },
           { rtc: nota('good'), gaming: nota('average') }),
    medida('  sala ', '10.0.0.9', { download: 80e6, upload: 20e6, latency: 5, upLoadedLatency: 25, packetLoss: 0.01 },
           { rtc: nota('poor') }),
    medida('', '10.0.0.7', { download: 5e6 }),
  ].reverse();
  const grupos = porLugar(medidas);
  assert.deepEqual(grupos.map((g) => [g.lugar, g.chave, g.medidas.length, g.aparelhos, g.ultima.cliente]),
                   [['', '', 1, 1, '10.0.0.7'], ['sala', 'sala', 3, 2, '10.0.0.9'], ['Quarto 2', 'quarto 2', 1, 1, '10.0.0.9']]);
  const sala = grupos[1];
  // Loaded latency per run: the worse direction (20, 50, 25).
  assert.deepEqual(sala.medianas, { download: 80e6, upload: 15e6, latency: 5, comCarga: 25, packetLoss: 0.005 });
  // rtc: poor, good, great -> good; gaming: average, bad -> the worse, bad;
  // streaming: none scored.
  assert.deepEqual(sala.classes, { rtc: 'good', streaming: null, gaming: 'bad' });
  assert.deepEqual(grupos[2].medianas, { download: 30e6, upload: 3e6, latency: 9, comCarga: null, packetLoss: null });
});

test('melhor e pior lugar: pela última medida com download, nunca num empate', () => {
  const de = (...lugares) => porLugar(lugares.map(([l, d]) => medida(l, '10.0.0.9', { download: d })).reverse());
  const nomes = (e) => [e.melhor?.grupo.lugar ?? null, e.pior?.grupo.lugar ?? null];
  const casos = [
    [[['Sala', 50e6]], [null, null]],
    [[['Sala', 50e6], ['Quarto', 20e6]], ['Sala', 'Quarto']],
    // Equal as shown ("1.968 Mbps" both): no best and no worst.
    [[['D-703', 1968.4e6], ['D-700', 1968.2e6]], [null, null]],
    [[['A', 100e6], ['B', 100e6], ['C', 50e6]], [null, 'C']],
    [[['A', 100e6], ['B', 50e6], ['C', 50e6]], ['A', null]],
    [[['A', 7e6], ['B', 7e6], ['C', 7e6]], [null, null]],
    // Below 10 Mbit/s one decimal tells them apart.
    [[['A', 1.94e6], ['B', 1.84e6]], ['A', 'B']],
    // The latest run of each place counts, and a run without a download
    // leaves the place's earlier one standing.
    [[['Sala', 10e6], ['Quarto', 40e6], ['sala', 90e6], ['SALA', null]], ['SALA', 'Quarto']],
    // Runs without a place are no place.
    [[['', 500e6], ['Sala', 50e6]], [null, null]],
  ];
  for (const [lugares, esperado] of casos) assert.deepEqual(nomes(extremos(de(...lugares))), esperado, JSON.stringify(lugares));
});

test('a tabela por lugar escapa o que um aparelho guardou e marca o que se misturou', () => {
  const r = medida('<b>Sala</b>', '10.0.0.<i>', { download: 1.9e6, upload: 0.5e6 });
  r.aoMesmoTempo = true;
  const html = tabelaDeLugares(porLugar([r]), { melhor: null, pior: null });
  assert.ok(html.includes('&#60;b&#62;Sala&#60;/b&#62;'), html);
  assert.ok(!html.includes('<b>'));
  assert.ok(html.includes('1,9 Mbps') && html.includes('0,50 Mbps'), html);
  assert.ok(html.includes('>1 medida ao mesmo tempo<'), html);
});

test('o motor dá 0 ms à latência com carga de uma direção sem pedido longo; o painel, nada', async () => {
  const { default: Motor } = await import(pathToFileURL(join(PROGRAMA, 'motor', 'speedtest.js')));
  const motor = new Motor({ autoStart: false });
  const pedido = (duracao) => ({ bps: 1e8, duration: duracao, ping: 1, measTime: new Date(), serverTime: 1, transferSize: 1e6 });
  motor.results.raw.download = { started: true, finished: true,
                                 results: { 1e7: { timings: [pedido(800)], sideLatency: [{ ping: 40 }, { ping: 44 }] } } };
  motor.results.raw.upload = { started: true, finished: true,
                               results: { 1e6: { timings: [pedido(8)], sideLatency: [{ ping: 3 }] } } };
  const doMotor = motor.results.getSummary();
  assert.equal(doMotor.upLoadedLatency, 0);
  assert.equal(doMotor.upLoadedJitter, null);
  const medido = resumoMedido(motor.results);
  assert.equal('upLoadedLatency' in medido, false);
  assert.equal('upLoadedJitter' in medido, false);
  assert.equal(medido.downLoadedLatency, 42);
  assert.equal(medido.downLoadedJitter, 4);
  assert.equal(medido.download, doMotor.download);
});

test('o gráfico: escala redonda, eixo com unidade, barras na proporção', () => {
  const casos = [[0, 1, 1], [0.8, 0.2, 0.8], [7.3, 2, 8], [94, 20, 100], [100, 20, 100], [1968, 500, 2000], [230, 50, 250]];
  assert.deepEqual(casos.map(([m]) => { const e = escala(m); return [e.passo, e.topo]; }), casos.map(([, p, t]) => [p, t]));
  const medidas = [medida('Sala', '10.0.0.9', { download: 80e6, upload: 20e6 }),
                   medida('Quarto', '10.0.0.9', { download: 40e6, upload: null })].reverse();
  const svg = graficoDeBarras(porLugar(medidas), 'h');
  for (const t of ['>Sala<', '>Quarto<', '>80 Mbps<', '>20 Mbps<', '>40 Mbps<', '>—<', '>Mbit/s<', '>0<', '>20<', '>80<']) {
    assert.ok(svg.includes(t), `${t} em ${svg}`);
  }
  const larguras = [...svg.matchAll(/<rect x="8" y="\d+" width="([\d.]+)" height="11"/g)].map((m) => Number(m[1]));
  assert.equal(larguras.length, 3);
  // Quarto's download, Sala's download and upload: 40, 80 and 20 Mbit/s.
  assert.ok(Math.abs(larguras[1] / larguras[0] - 2) < 0.01 && Math.abs(larguras[1] / larguras[2] - 4) < 0.01, larguras);
});
