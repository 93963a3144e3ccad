// The throughput the panel reports, from the engine's own log of requests
// (its bandwidth points: bytes, bps, duration and ping of each). Pure: the
// page's tests import it in Node too.
//
// The engine times a download from the request to its last byte and an
// upload to the first byte of the answer, so each time carries one round
// trip that moves no data: 4 % of a 2 s request at 80 ms, and more as a busy
// Wi-Fi's queue grows. Here the round trip comes out: a download's own
// `ping` (its time to the first byte, less the server's), and for an upload,
// whose ping spans its whole body, the idle latency, the round trip of the
// empty link.

// The engine's percentile: linear between the two nearest ranks, 0 when
// there is nothing.
export function percentilDe(valores, p) {
  if (!valores.length) return 0;
  const v = valores.slice().sort((a, b) => a - b);
  const i = (v.length - 1) * p, baixo = Math.floor(i);
  return v[baixo] + (v[Math.ceil(i)] - v[baixo]) * (i - baixo);
}

// Each point with the duration that moved its bytes and the rate over it;
// points with no rate, or whose round trip is all their time, are left out.
export function semIdaEVolta(pontos, sentido, idaEVoltaMs) {
  const corrigidos = [];
  for (const p of pontos) {
    if (!(p.bps > 0) || !(p.duration > 0)) continue;
    const ida = sentido === 'download' ? p.ping : idaEVoltaMs;
    const duracao = p.duration - (ida > 0 ? ida : 0);
    if (duracao <= 0) continue;
    corrigidos.push({ ...p, duration: duracao, bps: p.bps * p.duration / duracao });
  }
  return corrigidos;
}

// The figure of one direction: the engine's percentile over the requests
// that lasted at least `minimoMs` once the round trip is out. A shaper lets
// the start of every request through at full speed, and shorter requests
// ride that burst. From a few Gbit/s on even the largest requests are
// shorter; once the direction is over, its largest size stands in, since
// requests that large carry no burst worth counting. 0 while there is no
// figure yet, as the engine reports it.
export function vazaoDosPontos(pontos, { sentido, minimoMs, percentil, idaEVoltaMs, terminado }) {
  const corrigidos = semIdaEVolta(pontos, sentido, idaEVoltaMs);
  const longos = corrigidos.filter((p) => p.duration >= minimoMs);
  if (longos.length || !terminado || !corrigidos.length) return percentilDe(longos.map((p) => p.bps), percentil);
  const maior = Math.max(...corrigidos.map((p) => p.bytes));
  return percentilDe(corrigidos.filter((p) => p.bytes === maior).map((p) => p.bps), percentil);
}
