// The panel's throughput from the engine's log of requests, without a
// browser: the round trip out of each request, the floor, the largest size
// where nothing reached it, the engine's percentile.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { percentilDe, vazaoDosPontos } from '../../servidor/painel/vazao.js';

// A point as the engine logs it: `segundos` of payload at `mbit`, after a
// round trip of `ping` ms (for an upload, the engine's ping is its whole time).
function ponto(sentido, bytes, mbit, idaEVoltaMs) {
  const carga = bytes * 8 / (mbit * 1e6) * 1000;
  const duration = carga + idaEVoltaMs;
  return { bytes, bps: bytes * 8 / (duration / 1000), duration, ping: sentido === 'download' ? idaEVoltaMs : duration };
}

const OPCOES = { minimoMs: 500, percentil: 0.9, terminado: true };
const perto = (a, b) => Math.abs(a - b) <= 1e-6 * b;

test('vazão do painel a partir dos pontos do motor', async (t) => {
  const casos = [
    ['download a 80 ms lê a taxa do enlace', 'download', [ponto('download', 25e6, 100, 80), ponto('download', 25e6, 100, 80)], 80, 100e6],
    ['upload a 80 ms lê a taxa do enlace', 'upload', [ponto('upload', 25e6, 100, 80)], 80, 100e6],
    ['sem ida e volta nada muda', 'download', [ponto('download', 1e8, 950, 0)], 0, 950e6],
    ['o download usa a sua própria ida e volta, não a latência parada', 'download', [ponto('download', 25e6, 100, 150)], 20, 100e6],
    ['pedidos curtos demais ficam fora', 'download',
     [ponto('download', 1e5, 400, 1), ponto('download', 1e7, 100, 1)], 1, 100e6],
    ['sem pedido longo, o maior tamanho vale', 'download',
     [ponto('download', 1e7, 9000, 0.1), ponto('download', 25e7, 6000, 0.1), ponto('download', 25e7, 5000, 0.1)], 0.1,
     5000e6 + 0.9 * 1000e6],
    ['pontos sem taxa ou todos de ida e volta ficam fora', 'upload',
     [{ bytes: 1e7, bps: 0, duration: 900, ping: 900 }, { bytes: 1e7, bps: 8e7, duration: 50, ping: 50 },
      ponto('upload', 25e6, 100, 80)], 80, 100e6],
  ];
  for (const [nome, sentido, pontos, idaEVoltaMs, esperado] of casos) {
    await t.test(nome, () => {
      const v = vazaoDosPontos(pontos, { ...OPCOES, sentido, idaEVoltaMs });
      assert.ok(perto(v, esperado), `${v} em vez de ${esperado}`);
    });
  }
  await t.test('sem pedido longo e o sentido ainda em curso, ainda não há número', () => {
    const pontos = [ponto('download', 1e7, 5000, 0.1)];
    assert.equal(vazaoDosPontos(pontos, { ...OPCOES, terminado: false, sentido: 'download', idaEVoltaMs: 0.1 }), 0);
  });
  await t.test('o percentil do motor', () => {
    assert.equal(percentilDe([], 0.9), 0);
    assert.ok(perto(percentilDe([4, 1, 3, 2], 0.9), 3.7));
    assert.equal(percentilDe([7], 0.9), 7);
  });
});
