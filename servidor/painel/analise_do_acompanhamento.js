// What a watch of a place found, from what its probe gathered: the drops,
// the loss bursts, the latency rises, the stretches the page itself did not
// measure, the figures and the summary in words. Pure functions of values:
// the clock is the watch's own, in seconds from its start, so that a node
// test feeds any timeline and the page any speed.
//
// A second of the probe (`segundos[k]`, for [k, k + 1)):
// - `lat`: the latency in ms of the probe sent in it, null when it got no
//   answer, undefined when none was sent;
// - `env`, `rec`: relay packets sent in it and received back by now;
// - `atraso`: the median relay round trip of those received, in ms;
// - `v0`, `v1`: the earliest and latest moment in it that the network is
//   known to have carried something (a relay packet sent then that came
//   back, the arrival of a latency probe's answer);
// - `esp`: the spacing of the densest signal then (the relay's packet
//   interval while it sends, else the latency period), in seconds.
// `lacunas`: [start, end] stretches in which the page did not run as asked
// (screen off, page in the background, timers held back).
// `amostras`: the throughput samples, {t, fim, down, up}: their own load
// raises the latency and may cost packets, so they are left out of both.
import { duracao, fmt } from './formato.js';

export const QUEDA_MINIMA_S = 2;        // no answer at all for this long is a drop
export const PERDA_DO_SEGUNDO = 0.01;   // a second losing more than this has loss
export const ALTA_ACIMA_MS = 100;       // above the place's idle median by this much...
export const ALTA_MINIMA_S = 3;         // ...for this long is a latency rise
export const MESCLA_DA_PERDA_S = 3;     // lossy seconds this close are one burst
export const MAX_PONTOS = 300;          // the kept series' points at most
export const MAX_EVENTOS = 200;         // the kept events at most

function mediana(v) {
  return percentil(v, 0.5);
}

// Linear between the two nearest ranks; null when there is nothing.
export function percentil(valores, p) {
  if (!valores.length) return null;
  const v = valores.slice().sort((a, b) => a - b);
  const i = (v.length - 1) * p, baixo = Math.floor(i);
  return v[baixo] + (v[Math.ceil(i)] - v[baixo]) * (i - baixo);
}

const cruza = (k, [a, b]) => a < k + 1 && b > k;

// Runs of consecutive true seconds as [first, one past the last].
function trechos(marca, n) {
  const saida = [];
  for (let k = 0; k < n; k++) {
    if (!marca(k)) continue;
    const inicio = k;
    while (k + 1 < n && marca(k + 1)) k++;
    saida.push([inicio, k + 1]);
  }
  return saida;
}

// The silences of 2 s or more between signs of life, the page's own gaps
// cutting the timeline: what the page did not watch is no drop. A silence
// still open at the end counts up to `fim`.
function quedasDe(segundos, naPagina, fim) {
  const quedas = [];
  let ultimo = 0, espAntes = 1;  // the watch's start is its first moment
  const fecha = (ate, esp) => {
    if (ultimo === null) return;
    // Half a spacing on each side: the packet before and the one after
    // were the last and first to get through.
    const inicio = ultimo + espAntes / 2, final = ate - esp / 2;
    if (final - inicio >= QUEDA_MINIMA_S) quedas.push({ tipo: 'queda', inicio, duracao: final - inicio });
  };
  for (let k = 0; k < segundos.length; k++) {
    const s = segundos[k];
    if (naPagina[k]) {
      ultimo = null;
      continue;
    }
    if (s.v0 === null || s.v0 === undefined) {
      if (ultimo === null) ultimo = k;  // the timeline starts again after a gap
      continue;
    }
    fecha(s.v0, s.esp ?? 1);
    ultimo = s.v1;
    espAntes = s.esp ?? 1;
  }
  if (ultimo !== null) fecha(fim, 0);
  return quedas;
}

// Everything the watch found, from its seconds so far.
export function analisa({ segundos, lacunas = [], amostras = [], fim = segundos.length, relay = true }) {
  const n = segundos.length;
  const naPagina = segundos.map((_, k) => lacunas.some((l) => cruza(k, l)));
  const quedas = quedasDe(segundos, naPagina, fim);
  const naQueda = segundos.map((_, k) => quedas.some((q) => cruza(k, [q.inicio, q.inicio + q.duracao])));
  // A second after a sample too: its queue drains.
  const naCarga = segundos.map((_, k) => amostras.some((a) => cruza(k, [a.t, a.fim + 1])));
  const util = (k) => !naPagina[k] && !naQueda[k] && !naCarga[k];

  const perdaDe = (s) => (relay && s.env > 0 ? (s.env - s.rec) / s.env : null);
  const comPerda = (k) => util(k) && perdaDe(segundos[k]) > PERDA_DO_SEGUNDO;
  const perdas = [];
  for (const [a, b] of trechos(comPerda, n)) {
    const ultima = perdas[perdas.length - 1];
    if (ultima && a - (ultima.inicio + ultima.duracao) <= MESCLA_DA_PERDA_S) ultima.duracao = b - ultima.inicio;
    else perdas.push({ tipo: 'perda', inicio: a, duracao: b - a });
  }
  for (const p of perdas) {
    let env = 0, rec = 0;
    for (let k = p.inicio; k < p.inicio + p.duracao; k++) {
      if (!util(k)) continue;
      env += segundos[k].env;
      rec += segundos[k].rec;
    }
    p.pico = env > 0 ? (env - rec) / env : null;
  }

  const latencias = [];
  for (let k = 0; k < n; k++) if (util(k) && typeof segundos[k].lat === 'number') latencias.push(segundos[k].lat);
  const base = mediana(latencias);
  // A probe with no answer is no figure: TCP recovering after a drop holds
  // answers back that the network itself no longer does.
  const alta = (k) => util(k) && base !== null && typeof segundos[k].lat === 'number' &&
                      segundos[k].lat >= base + ALTA_ACIMA_MS;
  const altas = trechos(alta, n).filter(([a, b]) => b - a >= ALTA_MINIMA_S).map(([a, b]) => {
    let pico = 0;
    for (let k = a; k < b; k++) pico = Math.max(pico, segundos[k].lat);
    return { tipo: 'latencia', inicio: a, duracao: b - a, pico };
  });

  const naPaginaEventos = lacunas.map(([a, b]) => ({ tipo: 'pagina', inicio: a, duracao: b - a }));
  const eventos = [...quedas, ...perdas, ...altas, ...naPaginaEventos].sort((x, y) => x.inicio - y.inicio);

  let jitterSoma = 0, jitterN = 0, enviados = 0, recebidos = 0, segundosComPerda = 0, segundosDaPerda = 0;
  const atrasos = [], variacoes = [];
  for (let k = 0; k < n; k++) {
    if (!util(k)) continue;
    const s = segundos[k], antes = segundos[k - 1];
    if (k > 0 && util(k - 1) && typeof s.lat === 'number' && typeof antes.lat === 'number') {
      jitterSoma += Math.abs(s.lat - antes.lat);
      jitterN++;
    }
    if (perdaDe(s) !== null) {
      enviados += s.env;
      recebidos += s.rec;
      segundosDaPerda++;
      if (perdaDe(s) > PERDA_DO_SEGUNDO) segundosComPerda++;
    }
    if (typeof s.atraso === 'number') {
      if (k > 0 && util(k - 1) && typeof antes.atraso === 'number') variacoes.push(Math.abs(s.atraso - antes.atraso));
      atrasos.push(s.atraso);
    }
  }
  const semMedir = naPagina.filter(Boolean).length;
  const maior = quedas.reduce((m, q) => (!m || q.duracao > m.duracao ? q : m), null);
  const vazoes = (lado) => amostras.map((a) => a[lado]).filter((v) => typeof v === 'number' && v > 0);
  const resumo = {
    segundos: Math.round(fim),
    medidos: n - semMedir,
    semMedir,
    quedas: quedas.length,
    maiorQueda: maior ? arredonda(maior.duracao, 1) : null,
    quandoMaiorQueda: maior ? arredonda(maior.inicio, 1) : null,
    latenciaAlta: altas.length,
    latencia: arredonda(base, 2),
    latencia95: arredonda(percentil(latencias, 0.95), 2),
    jitter: jitterN ? arredonda(jitterSoma / jitterN, 2) : null,
    perda: relay && enviados > 0 ? arredonda((enviados - recebidos) / enviados, 5) : null,
    segundosComPerda: relay && segundosDaPerda > 0 ? segundosComPerda : null,
    segundosDaPerda: relay && segundosDaPerda > 0 ? segundosDaPerda : null,
    atraso: arredonda(mediana(atrasos), 2),
    variacao: variacoes.length ? arredonda(variacoes.reduce((a, b) => a + b, 0) / variacoes.length, 2) : null,
    download: arredonda(mediana(vazoes('down')), 0),
    upload: arredonda(mediana(vazoes('up')), 0),
    amostras: amostras.length,
  };
  return { eventos, resumo, naPagina, naQueda, naCarga };
}

function arredonda(v, casas) {
  if (v === null || v === undefined || !Number.isFinite(v)) return null;
  const f = 10 ** casas;
  return Math.round(v * f) / f;
}

// The series as kept: at most MAX_PONTOS points [t, latency ms, relay packets
// sent, received], each for `passo` seconds (the median latency, the packet
// sums); the page's own gaps hold no figures.
export function reduz(segundos, naPagina, maximo = MAX_PONTOS) {
  const passo = Math.max(1, Math.ceil(segundos.length / maximo));
  const pontos = [];
  for (let a = 0; a < segundos.length; a += passo) {
    const lat = [];
    let env = 0, rec = 0;
    for (let k = a; k < Math.min(a + passo, segundos.length); k++) {
      if (naPagina[k]) continue;
      const s = segundos[k];
      if (typeof s.lat === 'number') lat.push(s.lat);
      env += s.env ?? 0;
      rec += s.rec ?? 0;
    }
    pontos.push([a, arredonda(mediana(lat), 1), env, rec]);
  }
  return { passo, pontos };
}

// The events as kept: the drops and the page's gaps always, then the
// largest of the others, up to MAX_EVENTOS, in time order.
export function eventosGuardados(eventos, maximo = MAX_EVENTOS) {
  const fixos = eventos.filter((e) => e.tipo === 'queda' || e.tipo === 'pagina');
  const outros = eventos.filter((e) => !fixos.includes(e)).sort((a, b) => b.duracao - a.duracao);
  return [...fixos, ...outros].slice(0, maximo).sort((a, b) => a.inicio - b.inicio)
    .map((e) => ({ tipo: e.tipo, inicio: arredonda(e.inicio, 1), duracao: arredonda(e.duracao, 1),
                   pico: e.pico === undefined ? null : arredonda(e.pico, e.tipo === 'perda' ? 4 : 1) }));
}

// ---- Words -----------------------------------------------------------------

const hora = (inicio, t) => {
  const d = new Date(inicio + t * 1000);
  return String(d.getHours()).padStart(2, '0') + ':' + String(d.getMinutes()).padStart(2, '0');
};
const segundosTxt = (s) => (s < 60 ? fmt(Math.round(s)) + ' s' : duracao(s));
export const msTxt = (v) => fmt(v, v < 10 ? 1 : 0) + ' ms';
const pct = (r) => {
  const v = r * 100;
  return fmt(v, v > 0 && v < 1 ? 1 : 0) + ' %';
};

export const NOME_DO_EVENTO = {
  queda: 'queda',
  perda: 'perda',
  latencia: 'latência alta',
  pagina: 'tela apagada / página em segundo plano',
};

// The summary a customer reads: "Em 15 min: 2 quedas (a maior de 6 s, às
// 21:14), perda em 3 % dos segundos, latência mediana 4 ms (95 % abaixo de
// 18 ms)." `inicio` is the watch's start (ms since the epoch) for the clock
// times; `relay` whether the loss was measured at all.
export function textoDoResumo(resumo, eventos, { inicio, parcial = false, relay = true }) {
  const partes = [];
  const q = resumo.quedas;
  if (q === 0) partes.push('nenhuma queda');
  else {
    const em = ', às ' + hora(inicio, resumo.quandoMaiorQueda);
    partes.push(q === 1 ? '1 queda de ' + segundosTxt(resumo.maiorQueda) + em
                        : q + ' quedas (a maior de ' + segundosTxt(resumo.maiorQueda) + em + ')');
  }
  if (!relay || resumo.segundosDaPerda === null) partes.push('perda não medida (sem o retransmissor do servidor)');
  else if (resumo.segundosComPerda === 0) partes.push('sem perda');
  else partes.push('perda em ' + pct(resumo.segundosComPerda / resumo.segundosDaPerda) + ' dos segundos');
  if (resumo.latencia !== null) {
    partes.push('latência mediana ' + msTxt(resumo.latencia) + ' (95 % abaixo de ' + msTxt(resumo.latencia95) + ')');
  }
  const altas = eventos.filter((e) => e.tipo === 'latencia');
  if (altas.length) {
    const maior = altas.reduce((m, e) => (e.duracao > m.duracao ? e : m));
    partes.push(altas.length === 1 ? 'latência alta por ' + segundosTxt(maior.duracao) + ', às ' + hora(inicio, maior.inicio)
                                   : altas.length + ' vezes de latência alta (a maior de ' + segundosTxt(maior.duracao) +
                                     ', às ' + hora(inicio, maior.inicio) + ')');
  }
  let texto = (parcial ? 'Parcial, parado antes do fim. ' : '') + 'Em ' + segundosTxt(resumo.segundos) + ': ' +
              partes.join(', ') + '.';
  if (resumo.download !== null || resumo.upload !== null) {
    const mb = (v) => (v === null ? '—' : fmt(v / 1e6, v < 1e7 ? 1 : 0));
    texto += ' Vazão de ' + mb(resumo.download) + ' Mbps ↓ e ' + mb(resumo.upload) + ' Mbps ↑ (' +
             (resumo.amostras === 1 ? '1 amostra' : 'mediana de ' + resumo.amostras + ' amostras') + ').';
  }
  if (resumo.semMedir > 0) {
    texto += ' ' + segundosTxt(resumo.semMedir) + ' sem medir: tela apagada / página em segundo plano, fora das contas. ' +
             'Deixe a tela acesa durante o acompanhamento.';
  }
  return texto;
}
