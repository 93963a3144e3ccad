// The watch of a place on a scripted link, in real time: a phone (Chromium
// in a namespace of its own) watches the real server through a router (this
// namespace), while the test, by its own clock, drops everything for 5 s,
// then drops 2 % of the UDP packets for 30 s, then floods the phone's link
// through a deep token-bucket queue on the router with iperf3 for 10 s. The
// watch must find each of them at its time and length, and nothing in the
// quiet stretches; what it stored comes back through the API.
//
// KESTROM_ARTEFATOS is where the chart's screenshot goes.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador, abre_painel } from './navegador.mjs';

// The script, in seconds from the watch's start.
const QUEDA = [20, 25];
const PERDA = [35, 65];
const FLUXO = [72, 82];
const FIM = 92;
const PERDA_UDP = 2;  // per cent, one way only: a relay packet crosses the router twice
// 30 s of 20 packets: 600 packets, a standard deviation of 0.57 points at
// 2 %; three of them.
const TOLERANCIA_DA_PERDA = 0.017;

const nft = (regras) => execFileSync('nft', ['-f', '-'], { input: regras + '\n' });

test('o acompanhamento num enlace roteirizado', { timeout: 200_000 }, async (t) => {
  execFileSync('sysctl', ['-qw', 'net.ipv4.ip_forward=1']);
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', '10.91.0.1');
  const fone = rede.hospedeiro('fone', '10.92.0.1');
  // The forwarding hop's queue towards the phone: deep, so that a flood
  // shows as latency before it shows as loss.
  execFileSync('tc', ['qdisc', 'replace', 'dev', fone.link, 'root', 'tbf', 'rate', '20mbit', 'burst', '32kb',
                      'latency', '500ms']);
  nft('table inet roteiro {\n chain passa {\n type filter hook forward priority 0;\n }\n}\n');
  t.after(() => execFileSync('nft', ['delete', 'table', 'inet', 'roteiro']));
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());
  const navegador = await abre_navegador(t, { ns: fone.ns });
  const { pagina, erros } = await abre_painel(t, navegador, servidor.origem);
  await pagina.fill('#t-lugar', 'Quarto 2');
  await pagina.selectOption('#a-duracao', '0');
  await pagina.click('#a-iniciar');
  const inicio = await (await pagina.waitForFunction(() => window.acompanhamento.inicio)).jsonValue();
  const aos = (s) => new Promise((r) => setTimeout(r, Math.max(0, inicio + s * 1000 - Date.now())));
  const marcas = {};
  const marca = (nome) => (marcas[nome] = (Date.now() - inicio) / 1000);

  await aos(QUEDA[0]);
  nft('add rule inet roteiro passa drop');
  marca('queda');
  await aos(QUEDA[1]);
  nft('flush chain inet roteiro passa');
  marca('volta');
  await aos(PERDA[0]);
  nft(`add rule inet roteiro passa ip saddr ${fone.endereco} meta l4proto udp numgen random mod 100 < ${PERDA_UDP} drop`);
  marca('perda');
  await aos(PERDA[1]);
  nft('flush chain inet roteiro passa');
  marca('semPerda');
  await aos(FLUXO[0]);
  const iperf = spawn('ip', ['netns', 'exec', fone.ns, 'iperf3', '--server', '--one-off', '--bind', fone.endereco],
                      { stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 300));
  marca('fluxo');
  // Loss-based senders, which fill a queue (BBR, this kernel's default, does
  // not); four of them, so that the queue is full within the first second
  // and stays full, whatever the machine's load does to one stream's start.
  execFileSync('ip', ['netns', 'exec', host.ns, 'iperf3', '--client', fone.endereco, '--congestion', 'cubic',
                      '--parallel', '4', '--time',
                      String(FLUXO[1] - FLUXO[0]), '--json'], { stdio: 'ignore' });
  marca('semFluxo');
  iperf.kill();
  await aos(FIM);
  await pagina.click('#a-parar');
  await pagina.waitForFunction(() => window.acompanhamento.estado === 'fim', null, { timeout: 15_000 });
  const a = await pagina.evaluate(() => ({ corpo: window.acompanhamento.corpo, resposta: window.acompanhamento.resposta,
                                           segundos: window.acompanhamento.segundos, texto: window.acompanhamento.texto }));
  t.diagnostic(`marcas do teste: ${JSON.stringify(marcas)}`);
  t.diagnostic(`eventos: ${JSON.stringify(a.corpo.eventos)}`);
  t.diagnostic(a.texto);
  const relogios = await pagina.evaluate(() => [Date.now(), performance.timeOrigin + performance.now()]);
  t.diagnostic(`relógios da página menos o do teste: Date ${relogios[0] - Date.now()} ms, ` +
               `performance ${(relogios[1] - Date.now()).toFixed(0)} ms`);
  t.diagnostic(`em volta da queda: ${JSON.stringify(a.segundos.slice(19, 27).map((s) => [s.env, s.rec, s.v0, s.lat]))}`);
  t.diagnostic(`latência no fluxo: ${a.segundos.slice(70, 86).map((s) => s.lat?.toFixed(0)).join(' ')}`);

  await t.test('uma queda só, de 5 s ± 1 s, aos 20 s ± 1 s', () => {
    const quedas = a.corpo.eventos.filter((e) => e.tipo === 'queda');
    assert.equal(quedas.length, 1, JSON.stringify(quedas));
    assert.ok(Math.abs(quedas[0].inicio - marcas.queda) <= 1, `começou aos ${quedas[0].inicio} s`);
    assert.ok(Math.abs(quedas[0].duracao - (marcas.volta - marcas.queda)) <= 1, `durou ${quedas[0].duracao} s`);
  });

  await t.test(`a perda na janela do UDP perto de ${PERDA_UDP} %`, () => {
    let env = 0, rec = 0;
    for (let k = Math.ceil(marcas.perda); k + 1 <= marcas.semPerda; k++) {
      env += a.segundos[k].env;
      rec += a.segundos[k].rec;
    }
    const perda = (env - rec) / env;
    t.diagnostic(`perda medida: ${(perda * 100).toFixed(2)} % de ${env} pacotes`);
    assert.ok(env >= 500, `só ${env} pacotes na janela`);
    assert.ok(Math.abs(perda - PERDA_UDP / 100) <= TOLERANCIA_DA_PERDA, `${(perda * 100).toFixed(2)} %`);
  });

  await t.test('latência alta durante o fluxo, e nada nos trechos quietos', () => {
    const altas = a.corpo.eventos.filter((e) => e.tipo === 'latencia');
    assert.ok(altas.some((e) => e.inicio >= marcas.fluxo - 1 && e.inicio < marcas.semFluxo), JSON.stringify(altas));
    // What the script did, with a second each side; the drop's own second
    // after: TCP resends what the drop held.
    const janelas = [[marcas.queda - 1, marcas.volta + 2], [marcas.perda - 1, marcas.semPerda + 1],
                     [marcas.fluxo - 1, marcas.semFluxo + 2]];
    for (const e of a.corpo.eventos) {
      assert.ok(janelas.some(([x, y]) => e.inicio >= x && e.inicio + e.duracao <= y), `fora do roteiro: ${JSON.stringify(e)}`);
    }
  });

  await t.test('guardado no histórico, lido de volta pela API', async () => {
    assert.equal(a.resposta.gravado, true, JSON.stringify(a.resposta));
    const { medidas } = await (await fetch(`${servidor.origem}/api/medidas`)).json();
    const guardado = medidas.find((m) => m.tipo === 'acompanhamento');
    assert.equal(guardado.lugar, 'Quarto 2');
    assert.equal(guardado.cliente, fone.endereco);
    assert.equal(guardado.parcial, true);
    assert.deepEqual(guardado.eventos, a.corpo.eventos);
    assert.equal(guardado.serie.length, a.corpo.serie.length);
    const pasta = process.env.KESTROM_ARTEFATOS;
    if (pasta) {
      mkdirSync(pasta, { recursive: true });
      await pagina.locator('#acompanhamento').screenshot({ path: join(pasta, 'acompanhamento.png') });
    }
    assert.deepEqual(erros, []);
  });
});
