// The panel without this server's relay, with the real engine against the
// real executable on a link shaped like a good Wi-Fi: the relay's port
// dropped by a firewall, and "/api/turn" answering 404. The engine's defaults
// would then measure the loss through a public service on the Internet;
// nothing may leave for any address but the server's, and the loss stays out
// of the result and of the verdict, with the reason said.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador } from './navegador.mjs';
import { descreve, mede_pelo_painel, so_o_servidor } from './pelo_painel.mjs';

const ENDERECO = '10.77.0.1';

test('a medida do painel sem o retransmissor', { timeout: 200_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', ENDERECO);
  rede.limita(host, '200mbit');
  const navegador = await abre_navegador(t);
  const servidor = await ServidorDeTeste.inicia({ host });
  t.after(() => servidor.para());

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
    await t.test(`${caso}: nada sai para outro endereço, e a perda fica de fora`, async (t) => {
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
