// The real speed-test engine, the very file that the build puts in the program
// folder, run against the real executable on 127.0.0.1: its sequence of
// latency probes, downloads and uploads must be answered so that it ends with
// figures, never with an error. Packet loss goes through the relay, which is
// not on this path. KESTROM_PROGRAMA names the program folder.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { importa_o_motor, mede } from './motor.mjs';
import { como_no_navegador } from './navegador.mjs';

// A probe on loopback that takes a second was stalled, not measured.
const LATENCIA_IMPOSSIVEL_MS = 1000;

// The server time that the engine read from each answer's Server-Timing; -1
// where it found none.
function tempos_do_servidor(bruto) {
  const vazao = ['download', 'upload'].flatMap((tipo) =>
    Object.values(bruto[tipo].results).flatMap((passo) => [...passo.timings, ...(passo.sideLatency ?? [])]));
  return [...bruto.latency.results.timings, ...vazao].map((t) => t.serverTime);
}

test('o motor de medida roda até o fim contra o servidor', { timeout: 240_000 }, async (t) => {
  const servidor = await ServidorDeTeste.inicia();
  t.after(() => servidor.para());
  como_no_navegador(servidor.origem);
  const Motor = await importa_o_motor(process.env.KESTROM_PROGRAMA);

  const sequencia = new Motor({ autoStart: false }).config.measurements.filter((m) => m.type !== 'packetLoss');
  const { resultados, avisos } = await mede(Motor, {
    autoStart: false,
    logAimApiUrl: null,
    logMeasurementApiUrl: null,
    downloadApiUrl: `${servidor.origem}/__down`,
    uploadApiUrl: `${servidor.origem}/__up`,
    measurements: sequencia,
  });

  const { download, upload, latency, jitter } = resultados.getSummary();
  t.diagnostic(`download ${(download / 1e6).toFixed(0)} Mbit/s, upload ${(upload / 1e6).toFixed(0)} Mbit/s, ` +
               `latência ${latency.toFixed(2)} ms, oscilação ${jitter.toFixed(2)} ms`);
  assert.deepEqual(avisos, []);
  assert.ok(download > 0 && Number.isFinite(download), `download ${download}`);
  assert.ok(upload > 0 && Number.isFinite(upload), `upload ${upload}`);
  assert.ok(latency >= 0 && latency < LATENCIA_IMPOSSIVEL_MS, `latência ${latency}`);
  assert.ok(Number.isFinite(jitter), `oscilação ${jitter}`);
  const sem_tempo = tempos_do_servidor(resultados.raw).filter((ms) => !(ms > 0));
  assert.equal(sem_tempo.length, 0, 'respostas sem Server-Timing que o motor leia');
  assert.ok(servidor.vivo(), servidor.saida);
});
