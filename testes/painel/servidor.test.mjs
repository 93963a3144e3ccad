// The panel in Chromium against the real executable, each in a network
// namespace of its own, the server on a private address: the page it serves,
// its state, its code, its own error messages, a port change and the
// shutdown, as a person at the browser meets them.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador, grava_selo, selo_mostrou, vigia } from './navegador.mjs';

const ENDERECO = '10.77.0.1';

async function espera_texto(pagina, seletor, esperado, limite = 10_000) {
  const confere = (t) => (esperado instanceof RegExp ? esperado.test(t) : t === esperado);
  try {
    await pagina.waitForFunction(([s, fonte, bandeiras, exato]) => {
      const t = document.querySelector(s)?.textContent ?? '';
      return fonte === null ? t === exato : new RegExp(fonte, bandeiras).test(t);
    }, [seletor, esperado instanceof RegExp ? esperado.source : null, esperado.flags ?? '', esperado],
    { timeout: limite });
  } catch {
    const visto = await pagina.textContent(seletor);
    assert.ok(confere(visto), `${seletor}: esperava ${esperado}, está ${JSON.stringify(visto)}`);
  }
}

test('o painel diante do servidor de verdade', { timeout: 240_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', ENDERECO);
  const navegador = await abre_navegador(t);

  async function abre(t, opcoes = {}) {
    const servidor = await ServidorDeTeste.inicia({ host, ...opcoes });
    t.after(() => servidor.para());
    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    t.after(() => contexto.close());
    const pagina = await contexto.newPage();
    const erros = vigia(pagina, servidor.origem);
    await pagina.goto(`${servidor.origem}/`);
    await espera_texto(pagina, '#selo-txt', /^No ar há \d+ s$/);
    return { servidor, pagina, erros };
  }

  await t.test('abre sem erro, com o nome, o endereço e o código', async (t) => {
    const { pagina, erros } = await abre(t, { anuncia: true, config: { nome: 'Bancada' } });
    assert.equal(await pagina.textContent('#nome'), 'Bancada');
    assert.equal(await pagina.title(), 'Kestrom: Bancada');
    assert.equal(await pagina.textContent('#endereco'), `${ENDERECO}:8787`);
    assert.equal(await pagina.textContent('#r-quem'), 'ninguém ainda');
    await pagina.click('#d-end summary');
    await espera_texto(pagina, '#r-acha', `anunciado na rede como “Bancada” em ${ENDERECO}`);
    // A veth is no physical adapter: listed because the code carries it.
    await espera_texto(pagina, '#enderecos .end > span', `http://${ENDERECO}:8787 · placa virtual`);
    await pagina.waitForSelector('#codigo', { state: 'visible' });
    assert.equal(await pagina.$eval('#codigo-img', (i) => i.naturalWidth > 0), true);
    await pagina.click('#d-vazao summary');
    await espera_texto(pagina, '#pedidos', '0');
    assert.deepEqual(erros, []);
  });

  await t.test('o formulário mostra o que o servidor responde', async (t) => {
    const { servidor, pagina, erros } = await abre(t);
    await pagina.click('#d-config summary');
    const casos = [
      [{ portaHttp: '80' }, 'portaHttp precisa ser um inteiro de 1024 a 65535'],
      [{ maxMb: '' }, 'maxMb precisa ser um inteiro de 1 a 1000'],
      [{ nome: '' }, 'nome precisa ter de 1 a 40 caracteres'],
      [{ portaFonte: '8787' }, 'HTTP e fonte TCP não podem usar a mesma porta'],
      [{ portaEco: '3478' }, 'o eco e o retransmissor (os dois UDP) não podem usar a mesma porta'],
    ];
    for (const [campos, mensagem] of casos) {
      await pagina.click('#desfazer');
      for (const [nome, valor] of Object.entries(campos)) await pagina.fill(`input[name=${nome}]`, valor);
      await pagina.click('#salvar');
      await espera_texto(pagina, '#aviso', mensagem);
      assert.equal(await pagina.getAttribute('#aviso', 'class'), 'aviso erro');
    }
    await pagina.click('#desfazer');
    await pagina.fill('input[name=maxMb]', '100');
    await pagina.click('#salvar');
    await espera_texto(pagina, '#aviso', 'Salvo.');
    const estado = await (await fetch(`${servidor.origem}/api/estado`)).json();
    assert.equal(estado.config.maxMb, 100);
    assert.equal(pagina.url(), `${servidor.origem}/`);
    // The browser logs each refusal; the page itself logs nothing.
    assert.deepEqual(erros.filter((e) => !e.includes('status of 400')), []);
  });

  await t.test('uma porta nova leva a página para lá', async (t) => {
    const { pagina, erros } = await abre(t);
    await pagina.click('#d-config summary');
    await pagina.fill('input[name=portaHttp]', '8790');
    await pagina.click('#salvar');
    await espera_texto(pagina, '#aviso', 'Salvo. O servidor está reiniciando na porta 8790 (o sistema leva até uns 10 s); ' +
                                          'esta página vai para lá quando ele voltar.');
    await pagina.waitForURL(`http://${ENDERECO}:8790/`, { timeout: 20_000 });
    await espera_texto(pagina, '#selo-txt', /^No ar há /);
    assert.equal(await pagina.textContent('#endereco'), `${ENDERECO}:8790`);
    // The old page's polls may have met the services while they reopened.
    assert.deepEqual(erros.filter((e) => !e.includes('Failed to load resource')), []);
  });

  await t.test('"Desligar o servidor" desliga, e o painel fica de pé', async (t) => {
    const { servidor, pagina, erros } = await abre(t);
    await grava_selo(pagina);
    await pagina.click('#desligar');
    assert.deepEqual(await selo_mostrou(pagina, 'Desligado'), ['Desligado', 'selo fora', true]);
    assert.deepEqual(await servidor.fim, { status: 0, sinal: null });
    assert.equal(await pagina.textContent('#desligar'), 'Desligado');
    assert.equal(await pagina.isDisabled('#desligar'), true);
    await espera_texto(pagina, '#selo-txt', 'Fora do ar');
    assert.equal(await pagina.getAttribute('#selo', 'class'), 'selo fora');
    // Polls go on against a server that is gone; the browser logs the
    // refused connections, and the page throws nothing.
    await pagina.waitForTimeout(2500);
    assert.deepEqual(erros.filter((e) => !e.includes('Failed to load resource') && !e.includes('ERR_CONNECTION_REFUSED')), []);
  });
});
