// The watch's detection over timelines made here, second by second as the
// probe gathers them: each row a link with known drops, loss, latency
// rises and page gaps, and what the watch must find in it, nothing more.
process.env.TZ = 'UTC';

import assert from 'node:assert/strict';
import { test } from 'node:test';

import { analisa, eventosGuardados, reduz, textoDoResumo } from '../../servidor/painel/analise_do_acompanhamento.js';

const TAXA = 20;  // relay packets a second, as the probe sends them

// A deterministic spread of losses: packet i of the watch is lost where its
// fraction in a low-discrepancy sequence falls under the loss ratio.
const sorteio = (i) => (i * 0.6180339887) % 1;

// Seconds of a link: `quedas` [a, b) lose everything, `perdas` [a, b, ratio]
// lose that share of relay packets, `altas` [a, b, ms] add to the latency,
// `lacunas` [a, b] are the page's own (nothing sent or seen), `base` ms the
// idle latency. Without `relay`, latency probes alone (sent at k + 0.5).
function linha({ n = 90, quedas = [], perdas = [], altas = [], lacunas = [], base = 3, relay = true }) {
  const dentro = (t, lista) => lista.find(([a, b]) => t >= a && t < b);
  const segundos = [];
  for (let k = 0; k < n; k++) {
    const s = { env: 0, rec: 0, v0: null, v1: null, esp: relay ? 1 / TAXA : 1 };
    const vivo = (t) => {
      s.v0 = s.v0 === null ? t : Math.min(s.v0, t);
      s.v1 = s.v1 === null ? t : Math.max(s.v1, t);
    };
    if (dentro(k + 0.5, lacunas)) {
      segundos.push({ env: 0, rec: 0, v0: null, v1: null, esp: s.esp });
      continue;
    }
    const tl = k + 0.5;
    const extra = dentro(tl, altas)?.[2] ?? 0;
    if (dentro(tl, quedas)) s.lat = null;
    else {
      s.lat = base + extra + (k % 3) * 0.2;
      vivo(tl);
    }
    if (relay) {
      for (let i = 0; i < TAXA; i++) {
        const t = k + i / TAXA;
        s.env++;
        const p = dentro(t, perdas);
        if (dentro(t, quedas) || (p && sorteio(k * TAXA + i) < p[2])) continue;
        s.rec++;
        vivo(t);
      }
      s.atraso = s.rec ? 2 * base + extra : undefined;
    }
    segundos.push(s);
  }
  return { segundos, lacunas: lacunas.map(([a, b]) => [a, b]) };
}

const resumido = (eventos) => eventos.map((e) => [e.tipo, Math.round(e.inicio * 10) / 10, Math.round(e.duracao * 10) / 10]);

// [caso, link, options of analisa, the events as [kind, start, length], what
// the figures must hold]
const CASOS = [
  ['um enlace quieto', {}, {}, [], (r) => {
    assert.equal(r.perda, 0);
    assert.equal(r.segundosComPerda, 0);
    assert.equal(r.latencia, 3.2);
  }],
  ['uma queda de 5 s aos 20 s', { quedas: [[20, 25]] }, {}, [['queda', 20, 5]], (r) => {
    assert.equal(r.quedas, 1);
    assert.equal(r.maiorQueda, 5);
    assert.equal(r.quandoMaiorQueda, 20);
    assert.equal(r.perda, 0, 'a queda não entra na perda');
  }],
  ['um corte de 1,5 s não é queda: é perda', { quedas: [[40.2, 41.7]] }, {}, [['perda', 40, 2]], () => {}],
  ['um corte de 2,2 s é', { quedas: [[40.2, 42.4]] }, {}, [['queda', 40.2, 2.2]], () => {}],
  ['2 % de perda por 30 s', { perdas: [[30, 60, 0.02]] }, {}, null, (r, eventos) => {
    assert.ok(eventos.length > 0);
    for (const e of eventos) {
      assert.equal(e.tipo, 'perda');
      assert.ok(e.inicio >= 30 && e.inicio + e.duracao <= 60, JSON.stringify(e));
    }
    assert.ok(Math.abs(r.perda * 90 / 30 - 0.02) < 0.002, String(r.perda));
  }],
  ['a latência 150 ms acima por 10 s', { altas: [[60, 70, 150]] }, {}, [['latencia', 60, 10]], (r, eventos) => {
    assert.equal(eventos[0].pico, 153.4);
    assert.equal(r.latencia, 3.2, 'a mediana é a da rede parada');
  }],
  ['acima por só 2 s não conta', { altas: [[60, 62, 150]] }, {}, [], () => {}],
  ['só 90 ms acima não conta', { altas: [[60, 70, 90]] }, {}, [], () => {}],
  ['a tela apagada não é queda', { lacunas: [[30, 50]] }, {}, [['pagina', 30, 20]], (r) => {
    assert.equal(r.quedas, 0);
    assert.equal(r.semMedir, 20);
    assert.equal(r.medidos, 70);
  }],
  ['uma queda antes da tela apagar ainda conta', { quedas: [[10, 14]], lacunas: [[30, 50]] }, {},
   [['queda', 10, 4], ['pagina', 30, 20]], () => {}],
  ['sem o retransmissor: a queda pela latência, a perda não medida', { quedas: [[20, 25]], relay: false },
   { relay: false }, [['queda', 20, 5]], (r) => {
     assert.equal(r.perda, null);
     assert.equal(r.segundosComPerda, null);
   }],
  ['a carga da própria amostra não é latência alta nem perda',
   { altas: [[10, 16, 300]], perdas: [[10, 16, 0.1]] }, { amostras: [{ t: 10, fim: 15.5, down: 9e7, up: 4e7 }] }, [],
   (r) => {
     assert.equal(r.download, 9e7);
     assert.equal(r.amostras, 1);
   }],
  ['caiu e não voltou até o fim', { quedas: [[80, 95]] }, {}, [['queda', 80, 10]], () => {}],
];

test('o que o acompanhamento acha em cada enlace', async (t) => {
  for (const [caso, enlace, opcoes, esperados, confere] of CASOS) {
    await t.test(caso, () => {
      const { segundos, lacunas } = linha(enlace);
      const { eventos, resumo } = analisa({ segundos, lacunas, relay: enlace.relay ?? true, ...opcoes });
      if (esperados) {
        const achados = resumido(eventos);
        assert.equal(achados.length, esperados.length, JSON.stringify(achados));
        for (const [i, [tipo, inicio, dura]] of esperados.entries()) {
          assert.equal(achados[i][0], tipo);
          assert.ok(Math.abs(achados[i][1] - inicio) <= 0.1, `início ${achados[i][1]}, esperado ${inicio}`);
          assert.ok(Math.abs(achados[i][2] - dura) <= 0.1, `duração ${achados[i][2]}, esperada ${dura}`);
        }
      }
      confere(resumo, eventos);
    });
  }
});

test('o resumo em palavras', async (t) => {
  const inicio = Date.UTC(2026, 11, 19, 21, 0, 0);
  // [caso, link, options, the summary's text]
  const textos = [
    ['quedas, perda e latência', { n: 900, quedas: [[300, 304], [840, 846]], perdas: [[500, 530, 0.3]],
                                   altas: [[600, 610, 200]] }, {},
     'Em 15 min: 2 quedas (a maior de 6 s, às 21:14), perda em 3 % dos segundos, latência mediana 3,2 ms ' +
     '(95 % abaixo de 3,4 ms), latência alta por 10 s, às 21:10.'],
    ['nada a dizer, parcial', { n: 125 }, { parcial: true },
     'Parcial, parado antes do fim. Em 2 min: nenhuma queda, sem perda, latência mediana 3,2 ms (95 % abaixo de 3,4 ms).'],
    ['sem o retransmissor, com a tela apagada e uma amostra', { n: 300, relay: false, lacunas: [[100, 160]] },
     { relay: false, amostras: [{ t: 20, fim: 24, down: 187.4e6, up: 9.26e6 }] },
     'Em 5 min: nenhuma queda, perda não medida (sem o retransmissor do servidor), latência mediana 3,2 ms ' +
     '(95 % abaixo de 3,4 ms). Vazão de 187 Mbps ↓ e 9,3 Mbps ↑ (1 amostra). 1 min sem medir: tela apagada / ' +
     'página em segundo plano, fora das contas. Deixe a tela acesa durante o acompanhamento.'],
  ];
  for (const [caso, enlace, opcoes, esperado] of textos) {
    await t.test(caso, () => {
      const { segundos, lacunas } = linha(enlace);
      const relay = enlace.relay ?? true;
      const { eventos, resumo } = analisa({ segundos, lacunas, relay, amostras: opcoes.amostras ?? [] });
      assert.equal(textoDoResumo(resumo, eventos, { inicio, relay, parcial: opcoes.parcial }), esperado);
    });
  }
});

test('a série guardada de uma hora cabe em 300 pontos, e os eventos em 200', () => {
  // A loss burst every 10 s: more events than are kept.
  const perdas = Array.from({ length: 360 }, (_, i) => [i * 10 + 5, i * 10 + 6, 0.5]);
  const { segundos, lacunas } = linha({ n: 3600, perdas, lacunas: [[1000, 1200]] });
  const { eventos, naPagina } = analisa({ segundos, lacunas });
  const { passo, pontos } = reduz(segundos, naPagina);
  assert.equal(passo, 12);
  assert.equal(pontos.length, 300);
  assert.deepEqual(pontos[0], [0, 3.2, 240, 231]);
  assert.deepEqual(pontos[1000 / 12 | 0].slice(1), [3.1, 80, 80], 'o ponto que a lacuna corta leva só os 4 s medidos');
  assert.ok(eventos.length > 200, String(eventos.length));
  const guardados = eventosGuardados(eventos);
  assert.equal(guardados.length, 200);
  assert.ok(guardados.some((e) => e.tipo === 'pagina'), 'a lacuna da página fica sempre');
  assert.deepEqual(guardados.map((e) => e.inicio), guardados.map((e) => e.inicio).slice().sort((a, b) => a - b));
});
