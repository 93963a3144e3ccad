// The panel's throughput on a link with a round trip, against the truth: the
// server's host 80 ms away through the delay line, both ends shaped to
// 100 Mbit/s, iperf3 between the same namespaces just before. The engine's
// time for each request carries one round trip that moves no data; the
// panel takes it out, and must read within 2 % of iperf3 both ways (the
// engine's own figure reads about 4 % low here). Where iperf3 itself cannot
// reach 90 % of the rate, the machine is too busy to hold the link, and the
// test says so and skips.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador } from './navegador.mjs';
import { confere_com_a_verdade, mbit, mede_pelo_painel } from './pelo_painel.mjs';

const IDA_E_VOLTA_MS = 80;
const TAXA = 100;
const TOLERANCIA = 0.02;
// Below this share of the shaped rate iperf3 itself could not hold the link
// through the delay line on this machine.
const CAPACIDADE = 0.9;


test('a vazão do painel a 80 ms do servidor', { timeout: 280_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro_distante('servidor', '10.78.0.1', IDA_E_VOLTA_MS);
  rede.limita(host, `${TAXA}mbit`, '32kb');
  const navegador = await abre_navegador(t);
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());

  const iperf3 = async () => [await rede.iperf3(host, { desce: true }), await rede.iperf3(host)];
  const verdade = await iperf3();
  if (Math.min(...verdade) < CAPACIDADE * TAXA) {
    t.skip(`esta máquina não sustenta a linha de atraso a ${TAXA} Mbit/s: o iperf3 achou ` +
           `${verdade.map(mbit).join(' / ')} Mbit/s`);
    return;
  }
  const { painel: { resumo }, erros } = await mede_pelo_painel(navegador, servidor, t);
  const painel = [resumo.download / 1e6, resumo.upload / 1e6];
  t.diagnostic(`iperf3 ${verdade.map(mbit).join(' / ')} Mbit/s, painel ${painel.map(mbit).join(' / ')} Mbit/s, ` +
               `latência parada ${resumo.latency.toFixed(1)} ms`);
  // The line holds what it was told to: the round trip the engine saw.
  assert.ok(Math.abs(resumo.latency - IDA_E_VOLTA_MS) < 5, `latência parada de ${resumo.latency} ms`);
  await confere_com_a_verdade(t, painel, verdade, iperf3, TOLERANCIA);
  assert.deepEqual(erros, []);
});
