// The day's history as the customer gets it, against the real executable:
// a phone (Chromium in a network namespace of its own) measures "Sala" with
// the real engine on an unshaped link while a second device pulls data
// from the server, and is told that the two mixed; runs typed "sala " and
// "SALA" on other devices, posted through the API as a panel would, join it
// as one place whose medians are the real run's figures; the report shows
// that place, keeps the technician's notes on the stick, and prints to A4
// with Chromium's own print, read back with pdftoppm and pdftotext.
//
// KESTROM_ARTEFATOS is where the report's pages go.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador, abre_painel, vigia } from './navegador.mjs';
import { imprime } from './papel.mjs';

const MEDIDA_MS = 120_000;
const AO_MESMO_TEMPO = 'Outro aparelho mediu ao mesmo tempo: os números dos dois se misturam. Meça de novo, um de cada vez.';
// The other device's pull: a few large downloads, bounded in count and time.
const PUXADAS = 6, BYTES_DA_PUXADA = 20_000_000, PUXADA_S = 10;

const texto = (pagina, id) => pagina.textContent(`#${id}`);
const celulas = (pagina, seletor) => pagina.$$eval(seletor, (tr) => tr.map((l) => [...l.cells].map((c) => c.textContent)));

// Runs posted by hand last no time: the real run's traffic, a moment ago, is
// not theirs to be mixed with.
const INSTANTANEA = 0;

async function guarda(origem, lugar, resumo) {
  const r = await fetch(`${origem}/api/medidas`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ lugar, resumo, notas: {}, duracao: INSTANTANEA }),
  });
  assert.equal(r.status, 200, await r.text());
}

// curl from another host, while the phone measures.
function puxa(host, origem) {
  const comando = `for i in $(seq ${PUXADAS}); do curl -s -o /dev/null -m ${PUXADA_S} ` +
                  `'${origem}/__down?bytes=${BYTES_DA_PUXADA}'; done`;
  const curl = spawn('ip', ['netns', 'exec', host.ns, 'sh', '-c', comando], { stdio: 'ignore' });
  return new Promise((fim) => curl.on('close', fim));
}

test('o relatório do dia, do telefone ao papel', { timeout: 240_000 }, async (t) => {
  // The devices reach the server through this namespace, as through a router.
  execFileSync('sysctl', ['-qw', 'net.ipv4.ip_forward=1']);
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', '10.91.0.1');
  const sala = rede.hospedeiro('sala', '10.92.0.1');
  const outro = rede.hospedeiro('outro', '10.93.0.1');
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());
  const navegador = await abre_navegador(t, { ns: sala.ns });
  const { contexto, pagina, erros } = await abre_painel(t, navegador, servidor.origem);
  let real;

  await t.test('uma medida de verdade, com outro aparelho puxando dados ao mesmo tempo', async () => {
    await pagina.fill('#t-lugar', 'Sala');
    await pagina.click('#t-medir');
    await pagina.waitForFunction(() => document.getElementById('t-estado').textContent === 'Medindo o download',
                                 null, { timeout: 30_000 });
    await puxa(outro, servidor.origem);
    await pagina.waitForFunction(() => !document.getElementById('t-medir').disabled, null, { timeout: MEDIDA_MS });
    assert.equal(await texto(pagina, 't-estado'), 'Pronto.');
    await pagina.waitForFunction(() => !document.getElementById('t-guardado').hidden);
    assert.equal(await texto(pagina, 't-guardado'), 'Guardada no histórico do servidor.');
    assert.equal(await texto(pagina, 't-ao-mesmo-tempo'), AO_MESMO_TEMPO);
    assert.equal(await pagina.isVisible('#t-ao-mesmo-tempo'), true);
    const { medidas } = await (await fetch(`${servidor.origem}/api/medidas`)).json();
    assert.equal(medidas.length, 1);
    real = medidas[0];
    assert.equal(real.cliente, sala.endereco);
    assert.equal(real.aoMesmoTempo, true);
    // What the engine did not measure is null all the way, never 0.
    for (const [k, id] of [['downLoadedLatency', 't-down-lat'], ['upLoadedLatency', 't-up-lat']]) {
      assert.ok(real.resumo[k] === null || real.resumo[k] > 0, `${k}: ${real.resumo[k]}`);
      if (real.resumo[k] === null) assert.equal(await texto(pagina, id), '—');
    }
    t.diagnostic(`download ${(real.resumo.download / 1e6).toFixed(0)} Mbit/s, upload ` +
                 `${(real.resumo.upload / 1e6).toFixed(0)} Mbit/s`);
  });

  await t.test('Sala, sala e SALA num lugar só, com as medianas da medida de verdade', async () => {
    // One run above and one below the real one in every measure: the
    // medians of the place are the real run's own figures.
    const acima = { download: 5e10, upload: 5e10, latency: 900, packetLoss: 0.5 };
    const abaixo = { download: 1e5, upload: 1e5, latency: 0.001, packetLoss: 0 };
    await guarda(servidor.origem, 'sala ', acima);
    await pagina.evaluate(async ([resumo, duracao]) => {
      const r = await fetch('/api/medidas', { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                              body: JSON.stringify({ lugar: 'SALA', resumo, notas: {}, duracao }) });
      if (!r.ok) throw new Error(await r.text());
    }, [abaixo, INSTANTANEA]);
    await guarda(servidor.origem, 'Quarto 2', { download: 1.9e6, upload: null, latency: 7 });
    await pagina.waitForFunction(() => document.getElementById('r-hist').textContent === '4 medidas em 2 lugares');
    await pagina.click('#d-hist summary');
    const lugares = await celulas(pagina, '#historico tr.do-lugar');
    const mostra = (bps) => pagina.evaluate(async (v) => (await import('/painel/tabela_de_lugares.js')).comUnidade(v), bps);
    const ms = (v) => pagina.evaluate(async (x) => (await import('/painel/formato.js')).ms(x), v);
    // By the latest download of each: Quarto 2's 1,9 Mbps against SALA's 0,10.
    assert.deepEqual(lugares.map((l) => l.slice(0, 3)), [['Quarto 2 melhor', '1', '1'],
                                                         ['SALA pior 1 medida ao mesmo tempo', '3', '2']]);
    assert.deepEqual(lugares[1].slice(4, 7), [await mostra(real.resumo.download), await mostra(real.resumo.upload),
                                               await ms(real.resumo.latency)]);
    assert.deepEqual(lugares[0].slice(4, 6), ['1,9 Mbps', '—']);
    await pagina.click('#historico button[data-lugar="sala"]');
    const medidas = await celulas(pagina, '#historico tbody:has(.abre[aria-expanded="true"]) table.medidas tbody tr');
    assert.deepEqual(medidas.map((l) => l[1]), [sala.endereco, host.aqui, sala.endereco]);
    assert.match(medidas[2][0], / ao mesmo tempo$/);
  });

  await t.test('o relatório: as notas ficam no pendrive, e o papel A4 sem nada cortado', async (t) => {
    const relatorio = await contexto.newPage();
    const erros_do_relatorio = vigia(relatorio, servidor.origem);
    await relatorio.goto(`${servidor.origem}/relatorio`);
    await relatorio.evaluate(() => window.relatorio);
    const { config } = await (await fetch(`${servidor.origem}/api/estado`)).json();
    assert.equal(await texto(relatorio, 'servidor'), `Servidor “${config.nome}”, sem saber se estava no cabo ou no Wi-Fi.`);
    assert.match(await texto(relatorio, 'periodo'), /^(Em|De) \d\d\/\d\d\/\d{4}, .+: 4 medidas em 2 lugares, de 2 aparelhos\.$/);
    const notas = 'Trocar o canal do roteador para o 36;\ntrazer um repetidor para o Quarto 2.';
    await relatorio.fill('#notas', notas);
    await relatorio.waitForFunction(() => document.getElementById('notas-estado').textContent !== '');
    assert.equal(await texto(relatorio, 'notas-estado'), 'Guardadas no pendrive, com o histórico.');
    assert.ok(readFileSync(join(servidor.pasta, 'notas.json'), 'utf8').includes(JSON.stringify(notas).slice(1, -1)));
    await relatorio.reload();
    await relatorio.evaluate(() => window.relatorio);
    assert.equal(await relatorio.inputValue('#notas'), notas);

    const pasta = process.env.KESTROM_ARTEFATOS;
    assert.ok(pasta, 'KESTROM_ARTEFATOS não foi definido');
    const { texto: paginas, imagens, problemas } = await imprime(relatorio, pasta, 'relatorio-do-dia');
    for (const i of imagens) t.diagnostic(i);
    assert.deepEqual(problemas, []);
    assert.equal(paginas.length, 1);
    const tudo = paginas[0];
    const figuras = await relatorio.$$eval('#tabela td:not(.lugar):not([data-rotulo="Última"])', (c) => c.map((e) => e.textContent));
    for (const f of figuras) assert.ok(tudo.includes(f), `${f} no PDF`);
    // The mark wraps in its narrow cell, with the next column's text between its lines.
    for (const l of ['SALA', 'Quarto 2', 'melhor', 'pior', '1 medida ao', 'mesmo tempo', 'Trocar o canal do roteador para o 36;',
                     'trazer um repetidor para o Quarto 2.', 'Mbit/s']) {
      assert.ok(tudo.includes(l), `${l} no PDF`);
    }
    assert.deepEqual(erros_do_relatorio, []);
    assert.deepEqual(erros, []);
  });
});
