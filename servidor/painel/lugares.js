// The history by place: the runs grouped by the place typed for them, each
// place with its counts, its latest run and the median of each measure over
// its runs, and the best and worst place by the latest download. Pure
// functions over the records of /api/medidas (newest first): the panel, the
// report and the node tests share them.
import { ausente, numeroMbps } from './formato.js';
import { USOS } from './notas.js';

// "Sala", "sala " and "SALA" are one place: typed on different phones, the
// same room comes with other capitals, accents or a stray blank.
export function chaveDoLugar(lugar) {
  return String(lugar ?? '').trim().normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('pt-BR');
}

// The middle value of those present (the mean of the two middle ones for an
// even count); null when none is.
export function mediana(valores) {
  const v = valores.filter((x) => !ausente(x)).sort((a, b) => a - b);
  if (!v.length) return null;
  const meio = Math.floor(v.length / 2);
  return v.length % 2 ? v[meio] : (v[meio - 1] + v[meio]) / 2;
}

// The latency with the Wi-Fi busy: the worse of the two directions measured.
export function comCarga(r) {
  const v = [r.resumo.downLoadedLatency, r.resumo.upLoadedLatency].filter((x) => !ausente(x));
  return v.length ? Math.max(...v) : null;
}

const CLASSES = ['bad', 'poor', 'average', 'good', 'great'];

// The class of a use over the runs that scored it, worst first: the middle
// one, the worse of the two middle ones for an even count, since classes
// have no mean. Null when no run scored the use.
export function classeMediana(medidas, uso) {
  const i = medidas.map((r) => CLASSES.indexOf(r.notas?.[uso]?.classificationName)).filter((c) => c >= 0)
    .sort((a, b) => a - b);
  return i.length ? CLASSES[i[Math.floor((i.length - 1) / 2)]] : null;
}

// The places, the most recently measured first. Each: `chave`, `lugar` (the
// spelling of its latest run; "" for the runs without a place), `medidas`
// (newest first), `aparelhos` (distinct client addresses), `ultima`,
// `aoMesmoTempo` (runs mixed with another device's), `medianas` (download,
// upload, latency, comCarga, packetLoss) and `classes` (by use).
export function porLugar(medidas) {
  const grupos = new Map();
  for (const r of medidas) {
    const chave = chaveDoLugar(r.lugar);
    if (!grupos.has(chave)) grupos.set(chave, { chave, lugar: String(r.lugar ?? '').trim(), medidas: [] });
    grupos.get(chave).medidas.push(r);
  }
  return [...grupos.values()].map((g) => {
    const de = (k) => g.medidas.map((r) => r.resumo[k]);
    return {
      ...g,
      aparelhos: new Set(g.medidas.map((r) => r.cliente)).size,
      ultima: g.medidas[0],
      aoMesmoTempo: g.medidas.filter((r) => r.aoMesmoTempo === true).length,
      medianas: {
        download: mediana(de('download')), upload: mediana(de('upload')), latency: mediana(de('latency')),
        comCarga: mediana(g.medidas.map(comCarga)), packetLoss: mediana(de('packetLoss')),
      },
      classes: Object.fromEntries(USOS.map(([u]) => [u, classeMediana(g.medidas, u)])),
    };
  });
}

// The best and the worst of the named places by the download of the latest
// run of each that has one: { melhor, pior }, each { grupo, medida } or null.
// Neither with fewer than two places; an end that two places share as shown
// (the same figure on the screen) has no one to name.
export function extremos(grupos) {
  const candidatos = grupos.filter((g) => g.chave !== '').map((g) => ({
    grupo: g, medida: g.medidas.find((r) => !ausente(r.resumo.download)),
  })).filter((c) => c.medida).sort((a, b) => b.medida.resumo.download - a.medida.resumo.download);
  if (candidatos.length < 2) return { melhor: null, pior: null };
  const mostrado = (c) => numeroMbps(c.medida.resumo.download / 1e6);
  const n = candidatos.length;
  return {
    melhor: mostrado(candidatos[0]) !== mostrado(candidatos[1]) ? candidatos[0] : null,
    pior: mostrado(candidatos[n - 1]) !== mostrado(candidatos[n - 2]) ? candidatos[n - 1] : null,
  };
}
