// The real speed-test engine, the very file that the build puts in the program
// folder, run against the real executable on 127.0.0.1: its sequence of
// latency probes, downloads and uploads must be answered so that it ends with
// figures, never with an error. Packet loss goes through the relay, which is
// not on this path. KESTROM_PROGRAMA names the program folder.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { como_no_navegador } from './navegador.mjs';

// A probe on loopback that takes a second was stalled, not measured.
const LATENCIA_IMPOSSIVEL_MS = 1000;

// A page imports the file as a module whatever its name; Node would go by the
// nearest package.json, so the same bytes come as a module from a data: address.
function importa_o_motor() {
  const arquivo = readFileSync(join(process.env.KESTROM_PROGRAMA, 'motor', 'speedtest.js'));
  return import(`data:text/javascript;base64,${arquivo.toString('base64')}`);
}

// Resolves with the results of a finished run, rejects on the engine's error.
// The engine logs every request; its warnings (failed requests, bodies of the
// wrong size) are kept for the test.
async function mede(Motor, configuracao) {
  const { log, warn } = console;
  const avisos = [];
  console.log = () => {};
  console.warn = (...a) => avisos.push(a.join(' '));
  try {
    const resultados = await new Promise((pronto, falha) => {
      const motor = new Motor(configuracao);
      motor.onError = (erro, status) => falha(new Error(`o motor parou: ${erro} (status ${status})`));
      motor.onFinish = pronto;
      motor.play();
    });
    return { resultados, avisos };
  } finally {
    Object.assign(console, { log, warn });
  }
}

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
  const { default: Motor } = await importa_o_motor();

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
