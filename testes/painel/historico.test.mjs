// The measurement history as a technician uses it: two phones, each a
// Chromium in a network namespace of its own, measure from two places with
// the real engine against the real executable; the first phone sees the
// second's run arrive, and after a reload finds both rows, the right place
// marked best, the field remembering its place; the CSV it downloads is read
// back by Python's csv module, place names with ";", quotes, accents and a
// line break included; the copied summary; a run stopped halfway stays out.
//
// KESTROM_ARTEFATOS is where the screenshot of the section goes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador, ate_no_ar, vigia } from './navegador.mjs';

const MEDIDA_MS = 120_000;

// Python's own csv reader, as a spreadsheet user's tools would read it.
function le_csv(caminho) {
  const programa = 'import csv, json, sys\n' +
    'with open(sys.argv[1], encoding="utf-8-sig", newline="") as f:\n' +
    '    print(json.dumps(list(csv.reader(f, delimiter=";"))))\n';
  return JSON.parse(execFileSync('/usr/bin/python3', ['-c', programa, caminho], { encoding: 'utf8' }));
}

async function abre(t, navegador, origem, opcoes = {}) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 }, acceptDownloads: true, ...opcoes });
  t.after(() => contexto.close());
  const pagina = await contexto.newPage();
  const erros = vigia(pagina, origem);
  const postagens = [];
  pagina.on('request', (p) => {
    if (p.method() === 'POST' && new URL(p.url()).pathname === '/api/medidas') postagens.push(Date.now());
  });
  await ate_no_ar(pagina, `${origem}/`, erros);
  return { contexto, pagina, erros, postagens };
}

async function mede(pagina) {
  await pagina.click('#t-medir');
  await pagina.waitForFunction(() => !document.getElementById('t-medir').disabled, null, { timeout: MEDIDA_MS });
  assert.equal(await pagina.textContent('#t-estado'), 'Pronto.');
  await pagina.waitForFunction(() => !document.getElementById('t-guardado').hidden);
  return pagina.evaluate(() => window.painel.resumo);
}

const texto = (pagina, id) => pagina.textContent(`#${id}`);

async function espera_texto(pagina, id, esperado, limite = 10_000) {
  try {
    await pagina.waitForFunction(([id, t]) => document.getElementById(id)?.textContent === t, [id, esperado],
                                 { timeout: limite });
  } catch {
    assert.fail(`#${id}: esperava ${JSON.stringify(esperado)}, está ${JSON.stringify(await texto(pagina, id))}`);
  }
}

async function baixa_csv(pagina) {
  const [baixado] = await Promise.all([pagina.waitForEvent('download'), pagina.click('#h-csv')]);
  const caminho = await baixado.path();
  return { nome: baixado.suggestedFilename(), bytes: readFileSync(caminho), linhas: le_csv(caminho) };
}

test('o histórico de dois celulares', { timeout: 290_000 }, async (t) => {
  // The phones reach the server through this namespace, as through a router.
  execFileSync('sysctl', ['-qw', 'net.ipv4.ip_forward=1']);
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', '10.81.0.1');
  const sala = rede.hospedeiro('sala', '10.82.0.1');
  const quarto = rede.hospedeiro('quarto', '10.83.0.1');
  rede.limita(sala, '200mbit');
  rede.limita(quarto, '50mbit');  // the far room
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());
  const [nav1, nav2] = await Promise.all([abre_navegador(t, { ns: sala.ns }), abre_navegador(t, { ns: quarto.ns })]);
  const fone1 = await abre(t, nav1, servidor.origem);
  const fone2 = await abre(t, nav2, servidor.origem);

  await t.test('duas medidas de dois lugares, e a do outro aparelho chega', async () => {
    assert.equal(await fone1.pagina.getAttribute('#t-lugar', 'placeholder'), 'Sala, Quarto 2, Escritório');
    assert.equal(await fone1.pagina.getAttribute('#t-lugar', 'maxlength'), '40');
    await fone1.pagina.fill('#t-lugar', 'Sala');
    await fone2.pagina.fill('#t-lugar', 'Quarto 2');
    const r1 = await mede(fone1.pagina);
    assert.equal(await texto(fone1.pagina, 't-guardado'), 'Guardada no histórico do servidor.');
    // The server's path to this phone is a veth, no adapter the system calls physical.
    assert.equal(await texto(fone1.pagina, 't-cabo'), 'Não sei se o servidor está no cabo ou no Wi-Fi.');
    assert.match(await texto(fone1.pagina, 't-pontos'), /^Pontos: /);
    const r2 = await mede(fone2.pagina);
    t.diagnostic(`sala ${(r1.download / 1e6).toFixed(0)} Mbit/s, quarto ${(r2.download / 1e6).toFixed(0)} Mbit/s`);
    assert.ok(r1.download > r2.download);
    await espera_texto(fone1.pagina, 'r-hist', '2 medidas em 2 lugares');
  });

  await t.test('depois de recarregar: as duas linhas, o melhor lugar, o lugar lembrado', async () => {
    const p = fone1.pagina;
    await p.reload();
    assert.equal(await p.inputValue('#t-lugar'), 'Sala');
    await espera_texto(p, 'r-hist', '2 medidas em 2 lugares');
    await p.click('#d-hist summary');
    // One row a place, its runs beneath it once opened.
    const linhas = await p.$$eval('#historico tr.do-lugar', (tr) => tr.map((l) => [...l.cells].map((c) => c.textContent)));
    assert.deepEqual(linhas.map((l) => l.slice(0, 3)), [['Quarto 2 pior', '1', '1'], ['Sala melhor', '1', '1']]);
    await p.click('#historico button[data-lugar="sala"]');
    const medidas = await p.$$eval('#historico tbody:has(.abre[aria-expanded="true"]) table.medidas tbody tr',
                                   (tr) => tr.map((l) => [...l.cells].map((c) => c.textContent)));
    assert.deepEqual(medidas.map((l) => l[1]), ['10.82.0.1']);
    assert.match(await texto(p, 'h-extremos'), /^Melhor lugar: Sala \([\d.,]+ Mbps\) · pior: Quarto 2 \([\d.,]+ Mbps\)/);
    await p.click('#d-quem summary');
    const quem = await p.$$eval('#clientes tbody tr', (tr) => tr.map((l) => [...l.cells].map((c) => c.textContent)));
    for (const ip of ['10.82.0.1', '10.83.0.1']) {
      const linha = quem.find((l) => l[0] === ip);
      assert.ok(linha, `${ip} em Quem mediu: ${JSON.stringify(quem)}`);
      assert.match(linha[1], /último: [\d.,]+ ↓ [\d.,]+ ↑ Mbps$/);
    }
  });

  await t.test('o CSV lido de volta pelo csv do Python, nomes difíceis incluídos', async () => {
    const dificeis = ['Sala; "principal"', 'Cozinha, fundos', 'Área de serviço', '=1+1'];
    for (const lugar of dificeis) {
      const r = await fetch(`${servidor.origem}/api/medidas`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ lugar, resumo: { download: 12_345_678, upload: 1e6, packetLoss: 0.0125 },
                               notas: { gaming: { points: 10, classificationName: 'poor' } }, duracao: 9.25 }),
      });
      assert.equal(r.status, 200, await r.text());
    }
    const p = fone1.pagina;
    await espera_texto(p, 'r-hist', '6 medidas em 6 lugares');
    const csv = await baixa_csv(p);
    assert.match(csv.nome, /^medidas-\d{4}-\d\d-\d\d\.csv$/);
    assert.deepEqual([...csv.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
    const [cabeca, ...linhas] = csv.linhas;
    assert.equal(linhas.length, 6);
    const coluna = (nome) => linhas.map((l) => l[cabeca.indexOf(nome)]);
    assert.deepEqual(coluna('Lugar'), [...[...dificeis].reverse().map((l) => (l === '=1+1' ? "'=1+1" : l)),
                                       'Quarto 2', 'Sala']);
    assert.deepEqual(coluna('Download (Mbps)').slice(0, 4), Array(4).fill('12,3'));
    assert.deepEqual(coluna('Perda (%)').slice(0, 4), Array(4).fill('1,3'));
    assert.deepEqual(coluna('Jogo').slice(0, 4), Array(4).fill('Fraco'));
    assert.deepEqual(coluna('Pontos do jogo').slice(0, 4), Array(4).fill('10'));
    assert.deepEqual(coluna('Duração (s)').slice(0, 4), Array(4).fill('9,3'));
    assert.deepEqual(coluna('Aparelho').slice(4), ['10.83.0.1', '10.82.0.1']);
    for (const l of linhas) assert.equal(l.length, cabeca.length);
  });

  await t.test('o resumo copiado da última medida deste aparelho', async () => {
    // Four runs of another device came after this phone's own.
    const p = fone1.pagina;
    await p.evaluate(() => document.addEventListener('copy', (e) => (window.copiado = e.target.value)));
    await p.click('#h-copiar');
    await espera_texto(p, 'h-copiar', 'Copiado');
    const copiado = await p.evaluate(() => window.copiado);
    assert.match(copiado, /^Medida Kestrom em Sala, \d\d\/\d\d\/\d{4}, \d\d:\d\d\nDownload [\d.,]+ Mbps · Upload [\d.,]+ Mbps\n/);
    assert.match(copiado, /\nLatência [\d,]+ ms \(com a rede cheia [\d,]+ ms\) · Perda [\d,]+%\n/);
    assert.match(copiado, /\nServidor .+$/);
  });

  await t.test('parar no meio: números parciais, fora do histórico', async () => {
    const p = fone2.pagina;
    const antes = fone2.postagens.length;
    await p.click('#t-medir');
    await p.waitForFunction(() => document.getElementById('t-estado').textContent === 'Medindo o download',
                            null, { timeout: 30_000 });
    assert.equal(await p.isVisible('#t-parar'), true);
    await p.click('#t-parar');
    await espera_texto(p, 't-estado', 'Parada: os números são parciais e não entram no histórico.');
    assert.equal(await p.textContent('#t-medir span'), 'Medir de novo');
    assert.equal(await p.isVisible('#t-parar'), false);
    assert.ok(await p.locator('.placar .parcial:visible').count() > 0);
    // The other phone's later history read shows no third run of this one.
    const medidas = await (await fetch(`${servidor.origem}/api/medidas`)).json();
    assert.equal(medidas.medidas.filter((m) => m.cliente === '10.83.0.1').length, 1);
    assert.equal(fone2.postagens.length, antes);
  });

  await t.test('apagar pede confirmação', async () => {
    const p = fone1.pagina;
    await p.click('#h-apagar');
    await espera_texto(p, 'h-confirma-txt', 'Apagar as 6 medidas, de todos os aparelhos?');
    await p.click('#h-nao');
    assert.equal(await p.isVisible('#h-confirma'), false);
    assert.equal((await (await fetch(`${servidor.origem}/api/medidas`)).json()).medidas.length, 6);
  });

  await t.test('a seção num celular de 390 px, e larga', async (t) => {
    const pasta = process.env.KESTROM_ARTEFATOS;
    assert.ok(pasta, 'KESTROM_ARTEFATOS não foi definido');
    mkdirSync(pasta, { recursive: true });
    for (const [largura, esquema] of [[390, 'light'], [390, 'dark'], [1280, 'light']]) {
      // Each look is a browser of its own on the same phone, and the server
      // holds a phone to a few browsers' worth of connections: each closes
      // before the next opens.
      const { contexto, pagina, erros } = await abre(t, nav1, servidor.origem,
                                                     { viewport: { width: largura, height: 844 }, colorScheme: esquema });
      await espera_texto(pagina, 'r-hist', '6 medidas em 6 lugares');
      await pagina.click('#d-hist summary');
      await pagina.click('#historico button[data-lugar="sala"]');
      await pagina.click('#h-apagar');
      const nome = join(pasta, `historico-${largura}-${esquema === 'light' ? 'claro' : 'escuro'}.png`);
      await pagina.locator('#d-hist').screenshot({ path: nome });
      t.diagnostic(nome);
      const [largo, visivel] = await pagina.evaluate(() => [document.documentElement.scrollWidth,
                                                             document.documentElement.clientWidth]);
      assert.ok(largo <= visivel, `${largo} > ${visivel}`);
      assert.deepEqual(erros, []);
      await contexto.close();
    }
  });

  await t.test('apagar de verdade, e o outro aparelho vê', async () => {
    await fone1.pagina.click('#h-apagar');
    await fone1.pagina.click('#h-sim');
    await espera_texto(fone1.pagina, 'r-hist', 'nenhuma medida guardada');
    await espera_texto(fone2.pagina, 'r-hist', 'nenhuma medida guardada');
    assert.equal(readFileSync(join(servidor.pasta, 'medidas.jsonl'), 'utf8'), '');
    assert.deepEqual(fone1.erros, []);
    assert.deepEqual(fone2.erros, []);
  });
});
