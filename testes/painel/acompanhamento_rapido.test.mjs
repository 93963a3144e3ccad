// The watch's other paths against the real server, most at a faster clock
// (the page's watch period injected): a whole 5-minute watch to its end, a
// watch stopped by "Parar", a page stopped and resumed (its gap is the
// page's, never a drop), a server whose relay is not offered (the loss not
// measured, said so), and the stored record of a one-hour watch under the
// kind's size limit, read back through the API.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { analisa, eventosGuardados, reduz } from '../../servidor/painel/analise_do_acompanhamento.js';
import { abre_navegador, ate_no_ar, vigia } from './navegador.mjs';

const LIMITE = 32 * 1024;  // MAX_CORPO_DO_ACOMPANHAMENTO

// The renderer processes among this process's own descendants: never
// another test's browser.
function renderizadores_deste_processo() {
  const linhas = execFileSync('ps', ['-eo', 'pid=,ppid=,args='], { encoding: 'utf8' }).trim().split('\n')
    .map((l) => l.trim().match(/^(\d+)\s+(\d+)\s+(.*)$/)).filter(Boolean).map(([, pid, pai, args]) => ({ pid: +pid, pai: +pai, args }));
  const nossos = new Set([process.pid]);
  for (let mais = true; mais;) {
    mais = false;
    for (const l of linhas) if (nossos.has(l.pai) && !nossos.has(l.pid)) mais = nossos.add(l.pid);
  }
  return linhas.filter((l) => nossos.has(l.pid) && l.args.includes('--type=renderer')).map((l) => l.pid);
}

async function abre(t, navegador, servidor, { ritmo = null, prepara = null } = {}) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
  t.after(() => contexto.close());
  if (ritmo) await contexto.addInitScript((r) => (window.ritmoDoAcompanhamento = r), ritmo);
  if (prepara) await prepara(contexto);
  const pagina = await contexto.newPage();
  const erros = vigia(pagina, servidor.origem);
  await ate_no_ar(pagina, `${servidor.origem}/`, erros);
  return { pagina, erros, contexto };
}

async function acompanha(pagina, duracao) {
  await pagina.selectOption('#a-duracao', duracao);
  await pagina.click('#a-iniciar');
  await pagina.waitForFunction(() => window.acompanhamento.inicio);
  assert.equal(await pagina.isDisabled('#t-medir'), true, '"Medir agora" espera o acompanhamento');
}

const fim = (pagina, limite = 60_000) =>
  pagina.waitForFunction(() => window.acompanhamento.estado === 'fim', null, { timeout: limite })
    .then(() => pagina.evaluate(() => ({ corpo: window.acompanhamento.corpo, resposta: window.acompanhamento.resposta,
                                         texto: window.acompanhamento.texto })));

test('o acompanhamento, depressa', { timeout: 200_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', '10.94.0.1');
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());
  const navegador = await abre_navegador(t);

  await t.test('5 min a um relógio 16 vezes mais rápido, até o fim', async (t) => {
    // Each throughput sample's half lasts 8 of these seconds, about half a
    // real one: at 120 ms a busy machine's first answer came too late for
    // any byte to count.
    const segundo = 60;
    const { pagina, erros } = await abre(t, navegador, servidor, { ritmo: { segundo, amostraDura: 8 } });
    await acompanha(pagina, '300');
    const { corpo, resposta, texto } = await fim(pagina);
    t.diagnostic(texto);
    assert.equal(corpo.parcial, false);
    assert.equal(corpo.relay, true);
    // Its end within a real half second of its timer, which a busy machine
    // fires late (2.3 of these seconds seen).
    assert.ok(Math.abs(corpo.duracao - 300) * segundo <= 500, String(corpo.duracao));
    assert.equal(corpo.resumo.quedas, 0, JSON.stringify(corpo.eventos));
    assert.equal(corpo.vazao.length, 3, 'amostras aos 10, 130 e 250 s');
    assert.ok(corpo.vazao.every(([, down, up]) => down > 0 && up > 0), JSON.stringify(corpo.vazao));
    // Most seconds carry a loss figure; at this clock a busy machine's late
    // timers take a share of them out as the page's own gaps (236 of 300
    // seen in a whole suite), never as drops.
    assert.ok(corpo.resumo.segundosDaPerda > 150, String(corpo.resumo.segundosDaPerda));
    assert.match(texto, /^Em 5 min: nenhuma queda, /);
    assert.equal(resposta.gravado, true);
    assert.equal(await pagina.textContent('#a-estado'), 'Pronto.');
    assert.equal(await pagina.isDisabled('#t-medir'), false);
    assert.deepEqual(erros, []);
  });

  await t.test('"Parar" no meio: parcial, guardado', async (t) => {
    const { pagina, erros } = await abre(t, navegador, servidor, { ritmo: { segundo: 100 } });
    await acompanha(pagina, '900');
    await new Promise((r) => setTimeout(r, 3000));
    await pagina.click('#a-parar');
    const { corpo, texto } = await fim(pagina);
    assert.equal(corpo.parcial, true);
    assert.ok(corpo.duracao > 20 && corpo.duracao < 60, String(corpo.duracao));
    assert.match(texto, /^Parcial, parado antes do fim\. Em \d+ s: /);
    assert.equal(await pagina.textContent('#a-estado'), 'Parado: os números cobrem o que foi medido (parcial).');
    const { medidas } = await (await fetch(`${servidor.origem}/api/medidas`)).json();
    assert.equal(medidas.filter((m) => m.tipo === 'acompanhamento' && m.parcial).length, 1);
    assert.deepEqual(erros, []);
  });

  await t.test('a página parada e retomada: a lacuna é da página, não é queda', async (t) => {
    const { pagina, erros } = await abre(t, navegador, servidor);
    await acompanha(pagina, '0');
    await new Promise((r) => setTimeout(r, 4000));
    // Chromium without a screen freezes no page that it shows (the
    // lifecycle command then does nothing, nor does minimising): the
    // renderers of this test's own browser are stopped instead, as a
    // phone's system stops a page whose screen went off.
    const renderizadores = renderizadores_deste_processo();
    assert.ok(renderizadores.length > 0);
    const parou = Date.now();
    for (const pid of renderizadores) process.kill(pid, 'SIGSTOP');
    await new Promise((r) => setTimeout(r, 4000));
    for (const pid of renderizadores) process.kill(pid, 'SIGCONT');
    const parado = (Date.now() - parou) / 1000;
    await new Promise((r) => setTimeout(r, 3000));
    await pagina.click('#a-parar');
    const { corpo, texto } = await fim(pagina);
    t.diagnostic(`${JSON.stringify(corpo.eventos)}; ${texto}`);
    const lacunas = corpo.eventos.filter((e) => e.tipo === 'pagina');
    assert.equal(lacunas.length, 1, JSON.stringify(corpo.eventos));
    assert.ok(Math.abs(lacunas[0].duracao - parado) <= 1, `lacuna de ${lacunas[0].duracao} s, parada ${parado} s`);
    assert.deepEqual(corpo.eventos.filter((e) => e.tipo !== 'pagina'), []);
    assert.match(texto, / s sem medir: tela apagada \/ página em segundo plano, fora das contas\. Deixe a tela acesa/);
    assert.ok(corpo.resumo.semMedir >= 3, String(corpo.resumo.semMedir));
    assert.deepEqual(erros, []);
  });

  await t.test('sem o retransmissor: a perda não medida, e dito', async (t) => {
    // Two of these seconds without an answer are a drop: half a real second
    // keeps a sanitizer's slow answer from being one.
    const { pagina, erros } = await abre(t, navegador, servidor, {
      ritmo: { segundo: 250 },
      prepara: (contexto) => contexto.route(`${servidor.origem}/api/turn`, (rota) => rota.fulfill({
        status: 404, contentType: 'application/json; charset=utf-8',
        body: JSON.stringify({ erro: 'retransmissor da perda indisponível' }),
      })),
    });
    await acompanha(pagina, '900');
    await new Promise((r) => setTimeout(r, 3000));
    await pagina.click('#a-parar');
    const { corpo, texto } = await fim(pagina);
    assert.equal(corpo.relay, false);
    assert.equal(corpo.resumo.perda, null);
    assert.equal(corpo.resumo.quedas, 0);
    assert.ok(corpo.serie.every(([, , env]) => env === 0));
    assert.match(texto, /perda não medida \(sem o retransmissor do servidor\)/);
    assert.deepEqual(erros.filter((e) => !e.includes('status of 404')), []);
  });

  await t.test('o registro de 1 h cabe no limite e volta pela API', async (t) => {
    // An hour of a restless link: a loss burst every 17 s, a drop every 10
    // min, the latency wandering; more events than are kept.
    const segundos = Array.from({ length: 3600 }, (_, k) => {
      const caiu = k % 600 >= 300 && k % 600 < 304;
      const env = 20, rec = caiu ? 0 : k % 17 === 0 ? 17 : 20;
      return { lat: caiu ? null : 3 + (k * 7919 % 13) / 3.7, env, rec, atraso: 2.5, esp: 0.05,
               v0: caiu ? null : k + 0.01, v1: caiu ? null : k + 0.96 };
    });
    const amostras = Array.from({ length: 30 }, (_, i) => ({ t: 10 + i * 120, fim: 14 + i * 120, down: 187654321.7,
                                                           up: 91234567.3 }));
    const { eventos, resumo, naPagina } = analisa({ segundos, amostras });
    const { passo, pontos } = reduz(segundos, naPagina);
    const corpo = { lugar: 'Área de serviço', duracao: 3600, parcial: false, relay: true, resumo,
                    eventos: eventosGuardados(eventos), passo, serie: pontos,
                    vazao: amostras.map((a) => [a.t, Math.round(a.down), Math.round(a.up)]) };
    const texto = JSON.stringify(corpo);
    const r = await fetch(`${servidor.origem}/api/acompanhamentos`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: texto,
    });
    assert.equal(r.status, 200, await r.clone().text());
    const guardado = (await r.json()).acompanhamento;
    const { medidas } = await (await fetch(`${servidor.origem}/api/medidas`)).json();
    const linha = JSON.stringify(medidas.find((m) => m.lugar === 'Área de serviço'));
    t.diagnostic(`1 h: corpo de ${texto.length} bytes, ${corpo.eventos.length} eventos, ${pontos.length} pontos; ` +
                 `linha guardada de ${Buffer.byteLength(linha)} bytes; limite ${LIMITE}`);
    assert.ok(texto.length < LIMITE);
    assert.equal(resumo.quedas, 6);
    assert.deepEqual(JSON.parse(linha), guardado);
    // Past the limit: refused before the body is read.
    const grande = await fetch(`${servidor.origem}/api/acompanhamentos`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: texto + ' '.repeat(LIMITE),
    });
    assert.equal(grande.status, 413);
    assert.deepEqual(await grande.json(), { erro: 'acompanhamento grande demais: o limite é de 32 KiB' });
  });
});
