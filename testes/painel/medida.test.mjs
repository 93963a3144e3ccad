// The real engine, the very file the server serves, run by the panel in
// Chromium against the real executable on a private address, on an unshaped
// link: a whole run, with the loss through the server's own relay.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador } from './navegador.mjs';
import { descreve, mede_pelo_painel, so_o_servidor } from './pelo_painel.mjs';

const ENDERECO = '10.77.0.1';
const MEDIDAS = ['download', 'upload', 'latency', 'jitter'];

test('a medida do painel com o motor de verdade', { timeout: 200_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', ENDERECO);
  const navegador = await abre_navegador(t);
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());

  await t.test('uma medida inteira, a perda pelo retransmissor', async (t) => {
    const medida = await mede_pelo_painel(navegador, servidor, t);
    const { pagina, erros, painel: { resumo, notas }, rtc, alocacoes, segundos } = medida;
    descreve(t, segundos, resumo);
    // An unshaped veth outruns the longest request both ways on a fast
    // machine: the throughput must still be there, from the largest requests.
    for (const m of MEDIDAS) assert.ok(Number.isFinite(resumo[m]) && resumo[m] >= 0, `${m}: ${resumo[m]}`);
    // A direction whose requests all end before a latency probe has none:
    // no loaded latency then, never the engine's 0 ms.
    for (const [m, id] of [['downLoadedLatency', '#t-down-lat'], ['upLoadedLatency', '#t-up-lat']]) {
      assert.ok(resumo[m] === undefined || resumo[m] > 0, `${m}: ${resumo[m]}`);
      if (resumo[m] === undefined) assert.equal(await pagina.textContent(id), '—');
    }
    const mbps = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 0 });
    for (const [m, id] of [['download', '#t-down'], ['upload', '#t-up']]) {
      assert.ok(resumo[m] > 0, `${m}: ${resumo[m]}`);
      assert.equal(await pagina.textContent(id), `${mbps.format(resumo[m] / 1e6)} Mbps`);
    }
    assert.ok(resumo.packetLoss >= 0 && resumo.packetLoss <= 1, `perda ${resumo.packetLoss}`);
    assert.ok(alocacoes > 0, 'o retransmissor não alocou nada durante a medida');
    assert.ok(rtc.candidatos.length > 0, 'nenhum candidato pelo retransmissor');
    so_o_servidor(servidor, medida);
    assert.deepEqual(Object.keys(notas).sort(), ['gaming', 'rtc', 'streaming']);
    const veredito = await pagina.$$eval('#t-classes li', (li) => li.map((e) => e.textContent));
    assert.equal(veredito.length, 3);
    for (const v of veredito) assert.match(v, /^(Videochamada|Vídeo|Jogo)(Ruim|Fraco|Médio|Bom|Ótimo) \d+ pontos$/);
    assert.equal(await pagina.isHidden('#t-sem-perda'), true);
    assert.equal(await pagina.$eval('#t-barra', (b) => b.style.width), '100%');
    assert.match(await pagina.textContent('#t-perda'), /^\d+,\d%$/);
    assert.equal(await pagina.isVisible('#cheia'), true);
    await pagina.click('#d-quem summary');
    await pagina.waitForFunction(() => document.getElementById('r-quem').textContent.startsWith('1 aparelho, o último há'));
    assert.equal(await pagina.textContent('#clientes td'), host.aqui);
    assert.deepEqual(erros, []);
  });
});
