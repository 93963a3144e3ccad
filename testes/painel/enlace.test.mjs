// The panel's throughput against the truth: over a link shaped with a token
// bucket, iperf3 finds the goodput between the same two namespaces just
// before, and the panel, with the real engine against the real executable,
// must find the same within 5 % (3 % at a gigabit), both ways (or as close to
// iperf3 run again just after, where the link drifted meanwhile). A shaper lets the start of every
// request through at full speed (its burst); short requests then read high,
// which the panel must not report as the link's rate. An upload answered
// before its body was read, or a timing header that covers more than the
// server's own work, would show here too.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador } from './navegador.mjs';
import { confere_com_a_verdade, mbit, mede_pelo_painel } from './pelo_painel.mjs';

const ENDERECO = '10.77.0.1';
// [taxa, rajada, tolerância, fila]: the default burst at the rates where the
// engine's short requests rode it, a burst four times as deep at the slowest,
// and a wired gigabit, where the browser's own reading of the largest
// requests is what holds the figure back. `fila`: the link's queue holds
// milliseconds, so the latency under load must rise; at a gigabit its 128 kB
// drain in one (0.28 ms idle and under upload seen), as on a real cable.
const ENLACES = [['200mbit', '32kb', 0.05, true], ['50mbit', '32kb', 0.05, true], ['20mbit', '128kb', 0.05, true],
                 ['1000mbit', '128kb', 0.03, false]];
// Below this share of the shaped rate iperf3 itself could not hold the link
// on this machine, and the panel's figure would measure the machine.
const CAPACIDADE = 0.9;


test('a vazão do painel diante do iperf3', { timeout: 410_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', ENDERECO);
  const navegador = await abre_navegador(t);
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());

  for (const [taxa, rajada, tolerancia, fila] of ENLACES) {
    await t.test(`num enlace de ${taxa} com rajada de ${rajada}`, async (t) => {
      rede.limita(host, taxa, rajada);
      const iperf3 = async () => [await rede.iperf3(host, { desce: true }), await rede.iperf3(host)];
      const verdade = await iperf3();
      const nominal = Number.parseInt(taxa, 10);
      if (Math.min(...verdade) < CAPACIDADE * nominal) {
        t.skip(`esta máquina não sustenta ${taxa}: o iperf3 achou ${verdade.map(mbit).join(' / ')} Mbit/s`);
        return;
      }
      const { painel: { resumo }, erros, segundos } = await mede_pelo_painel(navegador, servidor, t);
      const painel = [resumo.download / 1e6, resumo.upload / 1e6];
      const razao = painel.map((v, i) => v / verdade[i]);
      // One row of the README's accuracy table.
      t.diagnostic(`| ${taxa}, rajada ${rajada} | ${verdade.map(mbit).join(' / ')} | ${painel.map(mbit).join(' / ')} | ` +
                   `${razao.map((r) => r.toFixed(3).replace('.', ',')).join(' / ')} | ${segundos.toFixed(0)} s |`);
      const ms = (v) => (typeof v === 'number' ? v.toFixed(2) : '—');
      t.diagnostic(`latência parada ${ms(resumo.latency)} ms, no download ${ms(resumo.downLoadedLatency)} ms, ` +
                   `no upload ${ms(resumo.upLoadedLatency)} ms`);
      await confere_com_a_verdade(t, painel, verdade, iperf3, tolerancia);
      for (const [carregada, sentido] of [[resumo.downLoadedLatency, 'download'], [resumo.upLoadedLatency, 'upload']]) {
        assert.equal(typeof carregada, 'number', `sem latência no ${sentido}`);
        if (fila) assert.ok(carregada > resumo.latency, `a latência não subiu com o ${sentido}`);
      }
      assert.deepEqual(erros, []);
    });
  }
});
