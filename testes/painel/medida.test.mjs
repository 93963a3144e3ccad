// The real engine, the very file the server serves, run by the panel in
// Chromium against the real executable on a private address: a whole run
// with the loss through the server's own relay, and runs without that relay,
// where nothing may reach past this server for a loss measured elsewhere.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador } from './navegador.mjs';
import { mede_pelo_painel } from './pelo_painel.mjs';

const ENDERECO = '10.77.0.1';
const RETRANSMISSOR = `turn:${ENDERECO}:3478?transport=udp`;
const MEDIDAS = ['download', 'upload', 'latency', 'jitter', 'downLoadedLatency', 'upLoadedLatency'];

// Every request of the run went to the server, and every WebRTC peer was
// told of this server's relay alone and gathered nothing but its addresses.
function so_o_servidor(servidor, { pedidos, rtc }) {
  assert.ok(pedidos.length > 0);
  assert.deepEqual(pedidos.filter((url) => !url.startsWith(`${servidor.origem}/`)), []);
  for (const c of rtc.configuracoes) {
    assert.deepEqual(c.iceServers.map((s) => s.urls), [RETRANSMISSOR]);
    assert.equal(c.iceTransportPolicy, 'relay');
  }
  assert.deepEqual(rtc.candidatos.filter((c) => c.tipo !== 'relay' || c.endereco !== ENDERECO), []);
}

function descreve(t, segundos, resumo) {
  t.diagnostic(`${segundos.toFixed(1)} s; download ${(resumo.download / 1e6).toFixed(0)} Mbit/s, upload ` +
               `${(resumo.upload / 1e6).toFixed(0)} Mbit/s, latência ${resumo.latency.toFixed(2)} ms, perda ${resumo.packetLoss}`);
}

test('a medida do painel com o motor de verdade', { timeout: 280_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', ENDERECO);
  const navegador = await abre_navegador(t);
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());

  await t.test('uma medida inteira, a perda pelo retransmissor', async (t) => {
    const medida = await mede_pelo_painel(navegador, servidor, t);
    const { pagina, erros, painel: { resumo, notas }, rtc, alocacoes, segundos } = medida;
    descreve(t, segundos, resumo);
    // On an unshaped veth the uploads can outrun the longest request: the
    // engine then has no sample long enough, reports 0, and the panel "—".
    for (const m of MEDIDAS) assert.ok(Number.isFinite(resumo[m]) && resumo[m] >= 0, `${m}: ${resumo[m]}`);
    assert.ok(resumo.download > 0);
    assert.equal(await pagina.textContent('#t-up'), resumo.upload > 0 ? `${Math.round(resumo.upload / 1e6)} Mbps` : '—');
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

  // [caso, preparo, o que a camada 2 mostra, o motivo sob o veredito]
  const sem_retransmissor = [
    ['com a porta do retransmissor descartada por uma regra do nft', {
      antes: () => rede.em(host.ns, 'nft add table inet kestrom && ' +
                                    "nft add chain inet kestrom entrada '{ type filter hook input priority 0; }' && " +
                                    'nft add rule inet kestrom entrada udp dport 3478 drop'),
      depois: () => rede.em(host.ns, 'nft delete table inet kestrom'),
    }, 'retransmissor sem resposta', 'o retransmissor deste servidor não respondeu'],
    ['com /api/turn em 404', {
      prepara: (contexto) => contexto.route(`${servidor.origem}/api/turn`, (rota) => rota.fulfill({
        status: 404, contentType: 'application/json; charset=utf-8',
        body: JSON.stringify({ erro: 'retransmissor da perda indisponível' }),
      })),
    }, 'retransmissor desligado', 'o retransmissor deste servidor não está disponível'],
  ];
  for (const [caso, { antes, depois, prepara }, perda, motivo] of sem_retransmissor) {
    await t.test(`sem o retransmissor, ${caso}: nada sai para outro endereço, e a perda fica de fora`, async (t) => {
      antes?.();
      if (depois) t.after(depois);
      const medida = await mede_pelo_painel(navegador, servidor, t, { prepara });
      const { pagina, erros, painel: { resumo, notas }, rtc, alocacoes, segundos } = medida;
      descreve(t, segundos, resumo);
      so_o_servidor(servidor, medida);
      assert.deepEqual(rtc.candidatos, []);
      if (prepara) assert.deepEqual(rtc.configuracoes, [], 'sem retransmissor, nenhuma medida da perda');
      assert.equal(alocacoes, 0);
      assert.equal('packetLoss' in resumo, false);
      assert.ok(resumo.download > 0 && resumo.latency >= 0);
      assert.equal(await pagina.textContent('#p-perda'), '—');
      assert.equal(await pagina.textContent('#t-perda'), perda);
      assert.equal(await pagina.textContent('#t-sem-perda'),
                   `Perda não medida: ${motivo}. As notas acima não levam a perda em conta.`);
      assert.equal(await pagina.isVisible('#t-sem-perda'), true);
      assert.deepEqual(Object.keys(notas).sort(), ['gaming', 'rtc', 'streaming']);
      assert.equal((await pagina.$$('#t-classes li b small')).length, 3);
      // The refused /api/turn is logged by the browser; the page logs nothing.
      assert.deepEqual(erros.filter((e) => !e.includes('status of 404')), []);
    });
  }
});
