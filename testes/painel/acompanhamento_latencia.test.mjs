// The watch's latency against ping's on the same link, through the
// user-space delay line of RedeDeTeste (10 ms each way), at a clock five
// times faster for more probes: the median the watch reports (Resource
// Timing less the server's own time) never under ping's by more than 1 ms
// (the server's time taken off twice, or a clock read at the wrong end,
// would show there), and over it by no more than 5 ms, the browser's own
// share: 0.2 to 0.4 ms on a quiet machine, up to 2.3 ms in the whole suite
// at ten tests at once.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador, ate_no_ar, vigia } from './navegador.mjs';

const ATRASO_MS = 10;
const PARTE_DO_NAVEGADOR_MS = 5;

const mediana = (v) => {
  const o = v.slice().sort((a, b) => a - b), m = o.length >> 1;
  return o.length % 2 ? o[m] : (o[m - 1] + o[m]) / 2;
};

test('a latência do acompanhamento diante do ping', { timeout: 120_000 }, async (t) => {
  // The phone is this namespace, the server's host 2 × ATRASO_MS away.
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro_distante('servidor', '10.95.0.1', 2 * ATRASO_MS);
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());
  const navegador = await abre_navegador(t);
  const contexto = await navegador.newContext();
  t.after(() => contexto.close());
  await contexto.addInitScript(() => (window.ritmoDoAcompanhamento = { segundo: 200, amostraPrimeira: 1e9 }));
  // Only the probes and the pings on the line: the relay's packets would
  // queue beside them in the line's one thread.
  await contexto.route(`${servidor.origem}/api/turn`, (rota) => rota.fulfill({ status: 404, body: '{}' }));
  const pagina = await contexto.newPage();
  const erros = vigia(pagina, servidor.origem);
  await ate_no_ar(pagina, `${servidor.origem}/`, erros);
  await pagina.selectOption('#a-duracao', '0');
  await pagina.click('#a-iniciar');
  await pagina.waitForFunction(() => window.acompanhamento.inicio);
  const { stdout } = await promisify(execFile)('ping', ['-n', '-c', '40', '-i', '0.2', host.endereco]);
  await pagina.click('#a-parar');
  await pagina.waitForFunction(() => window.acompanhamento.estado === 'fim', null, { timeout: 15_000 });
  const { corpo, segundos } = await pagina.evaluate(() => ({ corpo: window.acompanhamento.corpo,
                                                             segundos: window.acompanhamento.segundos }));
  const ping = [...stdout.matchAll(/time=([\d.]+) ms/g)].map((m) => Number(m[1]));
  const sondas = segundos.map((s) => s.lat).filter((v) => typeof v === 'number');
  t.diagnostic(`ping: mediana ${mediana(ping).toFixed(2)} ms de ${ping.length}; acompanhamento: mediana ` +
               `${corpo.resumo.latencia} ms de ${sondas.length} sondas`);
  assert.ok(ping.length >= 38 && sondas.length >= 30);
  assert.ok(mediana(ping) > 2 * ATRASO_MS, 'a linha de atraso não atrasou');
  const diferenca = corpo.resumo.latencia - mediana(ping);
  assert.ok(diferenca >= -1 && diferenca <= PARTE_DO_NAVEGADOR_MS, `${corpo.resumo.latencia} ms diante de ${mediana(ping)} ms`);
  assert.deepEqual(erros.filter((e) => !e.includes('status of 404')), []);
});
