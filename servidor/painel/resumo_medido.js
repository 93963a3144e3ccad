// What the engine measured of a run, from its results. Its summary gives a
// loaded latency of 0 ms, with no jitter, for a direction whose requests all
// ended too soon to carry a latency probe (a fast link with no shaper): that
// is no measure, and it is left out here, as the engine leaves out the
// measures it never started.
export function resumoMedido(resultados) {
  const s = { ...resultados.getSummary() };
  for (const [lado, pontos] of [['down', 'getDownLoadedLatencyPoints'], ['up', 'getUpLoadedLatencyPoints']]) {
    if (resultados[pontos]?.().length === 0) {
      delete s[lado + 'LoadedLatency'];
      delete s[lado + 'LoadedJitter'];
    }
  }
  return s;
}
