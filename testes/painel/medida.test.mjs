// The real engine, the very file the server serves, run by the panel in
// Chromium against the real executable on a private address, the loss
// through the server's own relay; then over a link shaped to a known rate,
// where the figures the panel reports must find that rate. An upload
// answered before its body was read, or a timing header that covers more
// than the server's own work, would show here as speeds that never happened.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador, vigia } from './navegador.mjs';

const ENDERECO = '10.77.0.1';
const TAXA_MBIT = 200;
const TOLERANCIA = 0.1;
const MEDIDA_MS = 180_000;
const MEDIDAS = ['download', 'upload', 'latency', 'jitter', 'downLoadedLatency', 'upLoadedLatency', 'packetLoss'];

// Runs one test from the panel; resolves with what the page published and
// the most relay allocations the server reported meanwhile.
async function mede_pelo_painel(navegador, servidor, t) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
  t.after(() => contexto.close());
  const pagina = await contexto.newPage();
  const erros = vigia(pagina, servidor.origem);
  await pagina.goto(`${servidor.origem}/`);
  await pagina.waitForFunction(() => document.getElementById('selo-txt').textContent.startsWith('No ar há'));

  let alocacoes = 0, olhando = true;
  const olha = (async () => {
    while (olhando) {
      const estado = await (await fetch(`${servidor.origem}/api/estado`)).json();
      alocacoes = Math.max(alocacoes, estado.retransmissor.alocacoes);
      await new Promise((r) => setTimeout(r, 200));
    }
  })();
  const inicio = Date.now();
  await pagina.click('#t-medir');
  try {
    await pagina.waitForFunction(() => !document.getElementById('t-medir').disabled, null, { timeout: MEDIDA_MS });
  } finally {
    olhando = false;
    await olha;
  }
  const segundos = (Date.now() - inicio) / 1000;
  const estado = await pagina.textContent('#t-estado');
  assert.equal(estado, 'Pronto.', estado);
  const painel = await pagina.evaluate(() => window.painel);
  return { pagina, erros, painel, alocacoes, segundos };
}

test('a medida do painel com o motor de verdade', { timeout: 600_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', ENDERECO);
  const navegador = await abre_navegador(t);
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());

  await t.test('uma medida inteira, a perda pelo retransmissor', async (t) => {
    const { pagina, erros, painel, alocacoes, segundos } = await mede_pelo_painel(navegador, servidor, t);
    const { resumo, notas } = painel;
    t.diagnostic(`${segundos.toFixed(1)} s; download ${(resumo.download / 1e6).toFixed(0)} Mbit/s, upload ` +
                 `${(resumo.upload / 1e6).toFixed(0)} Mbit/s, latência ${resumo.latency.toFixed(2)} ms, perda ${resumo.packetLoss}`);
    for (const m of MEDIDAS) assert.ok(Number.isFinite(resumo[m]) && resumo[m] >= 0, `${m}: ${resumo[m]}`);
    assert.ok(resumo.packetLoss <= 1);
    assert.ok(alocacoes > 0, 'o retransmissor não alocou nada durante a medida');
    assert.deepEqual(Object.keys(notas).sort(), ['gaming', 'rtc', 'streaming']);
    const veredito = await pagina.$$eval('#t-classes li', (li) => li.map((e) => e.textContent));
    assert.equal(veredito.length, 3);
    for (const v of veredito) assert.match(v, /^(Videochamada|Vídeo|Jogo)(Ruim|Fraco|Médio|Bom|Ótimo) \d+ pontos$/);
    assert.equal(await pagina.$eval('#t-barra', (b) => b.style.width), '100%');
    assert.match(await pagina.textContent('#t-perda'), /^\d+,\d%$/);
    assert.equal(await pagina.isVisible('#cheia'), true);
    await pagina.click('#d-quem summary');
    await pagina.waitForFunction(() => document.getElementById('r-quem').textContent.startsWith('1 aparelho, o último há'));
    assert.equal(await pagina.textContent('#clientes td'), host.aqui);
    assert.deepEqual(erros, []);
  });

  await t.test(`num enlace de ${TAXA_MBIT} Mbit/s, o painel acha ${TAXA_MBIT} Mbit/s`, async (t) => {
    rede.limita(host, `${TAXA_MBIT}mbit`);
    const { painel: { resumo }, erros, segundos } = await mede_pelo_painel(navegador, servidor, t);
    const [desce, sobe] = [resumo.download / 1e6, resumo.upload / 1e6];
    t.diagnostic(`${segundos.toFixed(1)} s; download ${desce.toFixed(1)} Mbit/s, upload ${sobe.toFixed(1)} Mbit/s; latência ` +
                 `parada ${resumo.latency.toFixed(2)} ms, no download ${resumo.downLoadedLatency.toFixed(2)} ms, ` +
                 `no upload ${resumo.upLoadedLatency.toFixed(2)} ms`);
    for (const [nome, v] of [['download', desce], ['upload', sobe]]) {
      assert.ok(Math.abs(v - TAXA_MBIT) <= TAXA_MBIT * TOLERANCIA, `${nome} ${v.toFixed(1)} Mbit/s`);
    }
    assert.ok(resumo.downLoadedLatency > resumo.latency, 'a latência não subiu com o download');
    assert.ok(resumo.upLoadedLatency > resumo.latency, 'a latência não subiu com o upload');
    assert.deepEqual(erros, []);
  });
});
