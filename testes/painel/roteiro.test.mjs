// The panel in Chromium against a server that the test plays itself: the
// routes answer with the states, answers and failures each case needs, and
// the engine is a puppet (motor_roteirizado.js) behind a page built for it by
// the same tool that builds the served page. What the real server and the
// real engine do is the business of servidor.test.mjs and medida.test.mjs.
//
// KESTROM_FONTES names the source folder, KESTROM_PROGRAMA the program
// folder, KESTROM_ARTEFATOS where the screenshots go.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { abre_navegador, grava_selo, selo_mostrou, vigia } from './navegador.mjs';
import { imprime } from './papel.mjs';

const FONTES = process.env.KESTROM_FONTES;
const PROGRAMA = process.env.KESTROM_PROGRAMA;
const ORIGEM = 'http://painel.teste:8787';
const SVG = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"><rect width="1" height="1"/></svg>';

// The panel page as the build writes it, for the given engine file.
function pagina_para(motor) {
  const pasta = mkdtempSync(join(tmpdir(), 'kestrom-painel-'));
  try {
    const saida = join(pasta, 'painel.html');
    execFileSync(process.execPath, [join(FONTES, 'ferramentas', 'monta_painel.mjs'), join(FONTES, 'servidor', 'painel.html'),
                                    motor, join(FONTES, 'node_modules', 'lucide-static'), saida]);
    return readFileSync(saida, 'utf8');
  } finally {
    rmSync(pasta, { recursive: true, force: true });
  }
}

const MOTOR_ROTEIRIZADO = join(FONTES, 'testes', 'painel', 'motor_roteirizado.js');
const PAGINA_ROTEIRIZADA = pagina_para(MOTOR_ROTEIRIZADO);

// The sequence the panel must give the engine: the engine's own default, as
// the served engine file holds it, with one upload set of 100 MB more.
const { default: MotorDeVerdade } = await import(pathToFileURL(join(PROGRAMA, 'motor', 'speedtest.js')));
const SEQUENCIA = [...new MotorDeVerdade({ autoStart: false }).config.measurements,
                   { type: 'latency', numPackets: 2 }, { type: 'upload', bytes: 1e8, count: 3 }];
const SEM_PERDA = SEQUENCIA.filter((m) => m.type !== 'packetLoss');

function estado(mudancas = {}) {
  return {
    servico: 'kestrom', versao: '1.3.0', anunciado: false, nomeAnunciado: null, enderecoAnunciado: '10.0.0.5', cabo: 0,
    enderecos: [{ ip: '10.0.0.5', cabo: 0, virtual: false }], eco: ['10.0.0.5', '127.0.0.1'],
    retransmissor: { enderecos: ['10.0.0.5'], alocacoes: 0 }, bandeja: { nome: 'Kestrom-Server', estado: 'no ar' },
    gravavel: true, config: { nome: 'Sala', portaHttp: 8787, portaEco: 9000, portaFonte: 9001, turnPorta: 3478, maxMb: 250 },
    ip: '10.0.0.5', pid: 4242, noAr: 45, pedidos: 0, desceu: 0, subiu: 0, serie: Array(60).fill([0, 0]), clientes: [],
    ...mudancas,
  };
}

// The panel's own modules, as the program folder holds them.
function modulo(nome) {
  try {
    return { status: 200, contentType: 'text/javascript; charset=utf-8', body: readFileSync(join(PROGRAMA, 'painel', nome)) };
  } catch {
    return { status: 404, contentType: 'text/plain', body: '' };
  }
}

const json = (status, corpo) => ({ status, contentType: 'application/json; charset=utf-8', body: JSON.stringify(corpo) });

// The server that the routes play. `estado` is the next state answer, or
// 'fora' (connection refused) or 'nao-json'; the other members are the
// answers of their routes, a route's answer null meaning no connection.
class ServidorFalso {
  constructor({ pagina = PAGINA_ROTEIRIZADA, motor = readFileSync(MOTOR_ROTEIRIZADO) } = {}) {
    this.pagina = pagina;
    this.motor = motor;
    this.estado = estado();
    this.turn = json(404, { erro: 'retransmissor da perda indisponível' });
    this.config = (corpo) => json(200, { config: { ...this.estado.config, ...corpo }, reinicia: false, gravado: true });
    this.desliga = json(200, { desligando: true });
    this.qr = { status: 200, contentType: 'image/svg+xml', body: SVG };
    this.qrPainel = { status: 200, contentType: 'image/svg+xml', body: SVG };
    this.alcance = json(200, { aviso: null });
    this.medidas = [];  // the history, newest first
    // What the server answers to a stored run, given the record it made.
    this.guarda = (medida) => json(200, { medida, gravado: true });
    this.apaga = json(200, { gravado: true });
    this.notas = { notas: '', gravado: true };  // the report's notes as kept
    this.le_notas = () => json(200, this.notas);
    this.grava_notas = (corpo) => json(200, (this.notas = { notas: corpo.notas, gravado: true }));
    this.pedidos = [];
  }

  async atende(rota) {
    const pedido = rota.request();
    const url = new URL(pedido.url());
    this.pedidos.push({ metodo: pedido.method(), caminho: url.pathname, busca: url.search, porta: url.port,
                        corpo: pedido.postData() });
    const resposta = await this._resposta(pedido.method(), url.pathname, pedido.postData());
    if (resposta === null) return rota.abort('connectionrefused');
    return rota.fulfill(resposta);
  }

  _resposta(metodo, caminho, corpo) {
    if (caminho === '/' && metodo === 'GET') return { status: 200, contentType: 'text/html; charset=utf-8', body: this.pagina };
    if (caminho === '/relatorio') {
      return { status: 200, contentType: 'text/html; charset=utf-8', body: readFileSync(join(PROGRAMA, 'relatorio.html')) };
    }
    if (caminho === '/motor/speedtest.js') return { status: 200, contentType: 'text/javascript; charset=utf-8', body: this.motor };
    if (caminho.startsWith('/painel/')) return modulo(caminho.slice('/painel/'.length));
    if (caminho === '/api/estado') {
      if (this.estado === 'fora') return null;
      if (this.estado === 'nao-json') return { status: 200, contentType: 'text/html', body: '<html>não</html>' };
      return json(200, this.estado);
    }
    if (caminho === '/api/turn') return this.turn;
    if (caminho === '/api/qr.svg') return this.qr;
    if (caminho === '/api/qr-painel.svg') return this.qrPainel;
    if (caminho === '/api/alcance') return this.alcance;
    if (caminho === '/api/config' && metodo === 'PUT') return this.config(JSON.parse(corpo));
    if (caminho === '/api/servidor' && metodo === 'DELETE') return this.desliga;
    if (caminho === '/api/medidas/versao') return json(200, { versao: String(this.medidas.length) });
    if (caminho === '/api/medidas' && metodo === 'GET') return json(200, { medidas: this.medidas, gravado: true });
    if (caminho === '/api/medidas' && metodo === 'POST') {
      const medida = { quando: '2026-12-18T20:00:00Z', cliente: '10.0.0.9', servidor: 'Sala', endereco: '10.0.0.5', cabo: 0,
                       ...JSON.parse(corpo) };
      this.medidas.unshift(medida);
      return this.guarda(medida);
    }
    if (caminho === '/api/medidas' && metodo === 'DELETE') return this.apaga;
    if (caminho === '/api/notas' && metodo === 'GET') return this.le_notas();
    if (caminho === '/api/notas' && metodo === 'PUT') return this.grava_notas(JSON.parse(corpo));
    return json(404, { erro: 'não encontrado' });
  }

  quantos(caminho) {
    return this.pedidos.filter((p) => p.caminho === caminho).length;
  }
}

// A page of a fresh context on the played server, once its first state has
// been shown.
async function abre(t, navegador, servidor, opcoes = {}) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 }, ...opcoes });
  t.after(() => contexto.close());
  await contexto.route(/^http:\/\/painel\.teste(:\d+)?\//, (rota) => servidor.atende(rota));
  const pagina = await contexto.newPage();
  const erros = vigia(pagina, 'http://painel.teste');
  await pagina.goto(`${ORIGEM}/`);
  return { pagina, erros, contexto };
}

async function espera_texto(pagina, id, esperado, limite = 5000) {
  try {
    await pagina.waitForFunction(([id, t]) => document.getElementById(id)?.textContent === t, [id, esperado],
                                 { timeout: limite });
  } catch {
    const visto = await pagina.evaluate((id) => document.getElementById(id)?.textContent, id);
    assert.fail(`#${id}: esperava ${JSON.stringify(esperado)}, está ${JSON.stringify(visto)}`);
  }
}

// Waits for the next state answer to be asked for and shown.
async function proxima_consulta(pagina, servidor) {
  const antes = servidor.quantos('/api/estado');
  while (servidor.quantos('/api/estado') <= antes) await new Promise((r) => setTimeout(r, 20));
  await pagina.waitForTimeout(50);
}

const texto = (pagina, id) => pagina.evaluate((id) => document.getElementById(id).textContent, id);

// Every text on the screen that its box cuts: the box of the text (the
// nearest ancestor that is not inline) holds more than it shows, or so does
// an ancestor that clips its overflow (an ellipsis, a hidden overflow).
// Each as "element "text" scrollWidth > clientWidth".
function cortados(pagina) {
  return pagina.evaluate(() => {
    const caixa = (el) => {
      while (el && ['inline', 'contents'].includes(getComputedStyle(el).display)) el = el.parentElement;
      return el;
    };
    const nome = (el) => el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') +
      (typeof el.className === 'string' && el.className ? '.' + el.className.trim().split(/\s+/).join('.') : '');
    const cortes = [], vistos = new Set();
    const andador = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = andador.nextNode(); n; n = andador.nextNode()) {
      if (!n.textContent.trim() || n.parentElement.closest('script, style, svg')) continue;
      const proprio = caixa(n.parentElement);
      for (let el = proprio; el && el !== document.body && !vistos.has(el); el = caixa(el.parentElement)) {
        vistos.add(el);
        if (el.getClientRects().length === 0) break;
        const corta = el === proprio || getComputedStyle(el).overflowX !== 'visible';
        if (corta && el.scrollWidth > el.clientWidth + 1) {
          cortes.push(`${nome(el)} "${el.textContent.trim().slice(0, 60)}" ${el.scrollWidth} > ${el.clientWidth}`);
        }
      }
    }
    return cortes;
  });
}

test('o painel diante de um servidor encenado', { timeout: 240_000 }, async (t) => {
  const navegador = await abre_navegador(t);

  await t.test('durações, bytes e números como o painel os mostra', async (t) => {
    const servidor = new ServidorFalso();
    const { pagina, erros } = await abre(t, navegador, servidor);
    const casos = [
      { noAr: 59, duracao: '59 s', trafego: [999, 0], bytes: '999 B', pedidos: 7, numero: '7' },
      { noAr: 60, duracao: '1 min', trafego: [600, 400], bytes: '1,0 kB', pedidos: 1234567, numero: '1.234.567' },
      { noAr: 3600, duracao: '1 h 0 min', trafego: [1_000_000, 500_000], bytes: '1,5 MB', pedidos: 0, numero: '0' },
      { noAr: 86_400, duracao: '1 d 0 h', trafego: [999_999, 0], bytes: '1.000,0 kB', pedidos: 1000, numero: '1.000' },
      { noAr: 7500, duracao: '2 h 5 min', trafego: [2e12, 0], bytes: '2,0 TB', pedidos: 1, numero: '1' },
      { noAr: 97_200, duracao: '1 d 3 h', trafego: [5e15, 0], bytes: '5.000,0 TB', pedidos: 1, numero: '1' },
      { noAr: 240, duracao: '4 min', trafego: [1, 1], bytes: '2 B', pedidos: 1, numero: '1' },
    ];
    for (const c of casos) {
      servidor.estado = estado({ noAr: c.noAr, desceu: c.trafego[0], subiu: c.trafego[1], pedidos: c.pedidos });
      await espera_texto(pagina, 'selo-txt', `No ar há ${c.duracao}`);
      await espera_texto(pagina, 'no-ar', c.duracao);
      assert.equal(await texto(pagina, 'trafego'), c.bytes, `bytes de ${c.trafego}`);
      assert.equal(await texto(pagina, 'pedidos'), c.numero);
    }
    // The throughput of the last complete second: the entry before the last.
    const serie = [...Array(58).fill([0, 0]), [25_000_000, 1_250_000], [99e9, 99e9]];
    servidor.estado = estado({ serie, desceu: 2000, subiu: 1000 });
    await espera_texto(pagina, 'agora-desce', '200');
    assert.equal(await texto(pagina, 'agora-sobe'), '10');
    assert.equal(await texto(pagina, 'r-vazao'), '200 Mbps agora; 3,0 kB desde que subiu');
    assert.equal(await texto(pagina, 'nome'), 'Sala');
    assert.equal(await pagina.title(), 'Kestrom: Sala');
    assert.equal(await texto(pagina, 'endereco'), '10.0.0.5:8787');
    assert.deepEqual(erros, []);
  });

  await t.test('consultas que falham só mudam o selo', async (t) => {
    const servidor = new ServidorFalso();
    servidor.estado = 'fora';
    const { pagina, erros } = await abre(t, navegador, servidor);
    await espera_texto(pagina, 'selo-txt', 'Fora do ar');
    assert.equal(await pagina.getAttribute('#selo', 'class'), 'selo fora');
    assert.equal(await texto(pagina, 'nome'), 'Servidor de medição');
    assert.equal(await pagina.title(), 'Kestrom: servidor de medição');

    servidor.estado = estado({ clientes: [{ ip: '10.0.0.9', desceu: 1000, subiu: 0, visto: 5 }] });
    await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    assert.equal(await pagina.getAttribute('#selo', 'class'), 'selo');
    for (const falha of ['nao-json', 'fora', { ...estado(), config: undefined }]) {
      servidor.estado = falha;
      await espera_texto(pagina, 'selo-txt', 'Fora do ar');
      assert.equal(await texto(pagina, 'nome'), 'Sala');
      assert.equal(await texto(pagina, 'r-quem'), '1 aparelho, o último há 5 s');
      servidor.estado = estado({ clientes: [{ ip: '10.0.0.9', desceu: 1000, subiu: 0, visto: 5 }] });
      await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    }
    // A refused connection is logged by the browser itself; the page throws nothing.
    assert.deepEqual(erros.filter((e) => !e.includes('Failed to load resource')), []);
  });

  await t.test('quem mediu', async (t) => {
    const servidor = new ServidorFalso();
    const { pagina } = await abre(t, navegador, servidor);
    await espera_texto(pagina, 'r-quem', 'ninguém ainda');
    assert.equal(await texto(pagina, 'clientes'), 'Nenhuma medida desde que o servidor subiu.');
    servidor.estado = estado({ clientes: [{ ip: '10.0.0.9', desceu: 1_000_000, subiu: 500_000, visto: 5 },
                                          { ip: '10.0.0.<b>', desceu: 10, subiu: 0, visto: 3700 }] });
    await espera_texto(pagina, 'r-quem', '2 aparelhos, o último há 5 s');
    const linhas = await pagina.$$eval('#clientes tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
    assert.deepEqual(linhas, [['Aparelho', 'Dados', 'Quando'], ['10.0.0.9', '1,5 MB', 'há 5 s'],
                              ['10.0.0.<b>', '10 B', 'há 1 h 1 min']]);
  });

  await t.test('as telas desenham no dobro da resolução, no máximo', async (t) => {
    const servidor = new ServidorFalso();
    const { pagina } = await abre(t, navegador, servidor, { deviceScaleFactor: 3 });
    await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    const tamanhos = (id) => pagina.evaluate((id) => {
      const c = document.getElementById(id), r = c.getBoundingClientRect();
      return [c.width, c.height, Math.round(r.width * 2), Math.round(r.height * 2)];
    }, id);
    // The drawing runs on the page's next frame: wait for it, bounded.
    const no_dobro = (id) => pagina.waitForFunction((id) => {
      const c = document.getElementById(id), r = c.getBoundingClientRect();
      return r.width > 0 && c.width === Math.round(r.width * 2) && c.height === Math.round(r.height * 2);
    }, id, { timeout: 5000 });
    await no_dobro('pulso');
    // Closed, the served chart costs nothing; opened, it is drawn at once,
    // without waiting for a poll.
    servidor.estado = 'fora';
    await espera_texto(pagina, 'selo-txt', 'Fora do ar');
    assert.equal((await tamanhos('grafico'))[0], 300);
    await pagina.click('#d-vazao summary');
    // Every poll fails now, so only the opening can draw it.
    await no_dobro('grafico');
    assert.equal((await tamanhos('grafico'))[1], 280);
    // An idle server: both curves lie 2 px above the bottom.
    const tinta = await pagina.evaluate(() => {
      const c = document.getElementById('grafico');
      const d = c.getContext('2d').getImageData(c.width / 2, c.height - 4, 1, 1).data;
      return d[3];
    });
    assert.ok(tinta > 0, 'curva parada no fundo');
  });

  await t.test('como o app acha o servidor', async (t) => {
    const servidor = new ServidorFalso();
    servidor.estado = estado({
      anunciado: true, nomeAnunciado: 'Sala', enderecoAnunciado: '192.168.1.20',
      enderecos: [{ ip: '10.0.0.7', cabo: 0, virtual: false }, { ip: '172.17.0.1', cabo: null, virtual: true },
                  { ip: '192.168.1.20', cabo: 1, virtual: false }, { ip: '192.168.56.1', cabo: null, virtual: null }],
      eco: ['127.0.0.1', '192.168.1.20', '192.168.56.1'], retransmissor: { enderecos: ['192.168.1.20'], alocacoes: 0 },
    });
    const { pagina, erros } = await abre(t, navegador, servidor);
    await espera_texto(pagina, 'r-acha', 'anunciado na rede como “Sala” em 192.168.1.20');
    await pagina.click('#d-end summary');
    const nota = await pagina.textContent('#enderecos .nota');
    assert.equal(nota, 'Anunciado na rede como “Sala” em 192.168.1.20. Eco UDP na porta 9000.');
    const linhas = await pagina.$$eval('#enderecos .end > span', (s) => s.map((e) => [e.textContent, e.title]));
    assert.deepEqual(linhas, [
      ['http://10.0.0.7:8787 · no Wi-Fi · sem eco · sem retransmissor', 'no Wi-Fi · sem eco · sem retransmissor'],
      ['http://192.168.1.20:8787 · no cabo', 'no cabo'],
      ['http://192.168.56.1:8787 · sem saber se é cabo · sem retransmissor', 'sem saber se é cabo · sem retransmissor'],
    ]);
    const botoes = await pagina.$$eval('#enderecos button', (b) => b.map((e) => [e.dataset.copia, e.getAttribute('aria-label')]));
    assert.deepEqual(botoes[1], ['http://192.168.1.20:8787', 'Copiar http://192.168.1.20:8787']);
    await pagina.waitForSelector('#codigo', { state: 'visible' });
    assert.equal(servidor.pedidos.find((p) => p.caminho === '/api/qr.svg').busca,
                 '?k=' + encodeURIComponent('192.168.1.20|8787|9000|Sala'));

    // Copying over plain HTTP, where the clipboard interface is missing.
    await pagina.evaluate(() => document.addEventListener('copy', (e) => {
      window.copiado = e.target.value;
    }));
    const antes = servidor.quantos('/api/estado');
    await pagina.click('#enderecos .end:nth-of-type(2) button');
    assert.equal(await pagina.evaluate(() => window.copiado), 'http://192.168.1.20:8787');
    const rotulo = () => pagina.textContent('#enderecos .end:nth-of-type(2) button');
    assert.equal(await rotulo(), 'Copiado');
    // Polls that change nothing leave the list alone: the label holds.
    while (servidor.quantos('/api/estado') < antes + 1) await pagina.waitForTimeout(50);
    await pagina.waitForTimeout(100);
    assert.equal(await rotulo(), 'Copiado');
    await pagina.waitForFunction(() => document.querySelector('#enderecos .end:nth-of-type(2) button').textContent === 'Copiar');
    assert.equal(await pagina.$$eval('#enderecos .end:nth-of-type(2) button use', (u) => u[0].getAttribute('href')), '#i-copy');
    assert.equal(servidor.quantos('/api/qr.svg'), 1);

    // The code changes with the announced address, also when the outgoing
    // address stays the same.
    servidor.estado = estado({ enderecoAnunciado: '10.0.0.6', ip: '10.0.0.5' });
    await espera_texto(pagina, 'r-acha', 'sem anúncio: o app o acha pela procura nos endereços; o código leva 10.0.0.6');
    while (servidor.quantos('/api/qr.svg') < 2) await pagina.waitForTimeout(20);
    assert.equal(servidor.pedidos.filter((p) => p.caminho === '/api/qr.svg')[1].busca,
                 '?k=' + encodeURIComponent('10.0.0.6|8787|9000|Sala'));

    servidor.qr = json(404, { erro: 'sem QR' });
    servidor.estado = estado({ enderecoAnunciado: null, config: { ...estado().config, portaHttp: 8790 } });
    await espera_texto(pagina, 'r-acha', 'sem anúncio e fora da porta 8787: no app, leia o código ou digite o endereço');
    await pagina.waitForSelector('#codigo', { state: 'hidden' });
    assert.deepEqual(erros.filter((e) => !e.includes('404')), []);
  });

  await t.test('o lugar que vem no endereço entra como texto, conferido', async (t) => {
    const servidor = new ServidorFalso();
    const contexto = await navegador.newContext({ viewport: { width: 390, height: 800 } });
    t.after(() => contexto.close());
    await contexto.route(/^http:\/\/painel\.teste(:\d+)?\//, (rota) => servidor.atende(rota));
    // The place this phone typed last time; and a trap for any markup that runs.
    await contexto.addInitScript(() => {
      localStorage.setItem('kestrom.lugar', 'Cozinha');
      window.alert = () => (window.invadiu = true);
    });
    const pagina = await contexto.newPage();
    const erros = vigia(pagina, 'http://painel.teste');
    const fora = (motivo) => `O lugar que veio no endereço ficou de fora: ${motivo}.`;
    const controle = 'lugar não pode ter quebra de linha, tabulação nem outro caractere de controle';
    // [query string, the field's value, the note (null: hidden)]
    const casos = [
      ['?lugar=Quarto%202', 'Quarto 2', null],
      ['?k=1&lugar=Escrit%C3%B3rio+dos+fundos', 'Escritório dos fundos', null],
      ['?lugar=%3Cimg%20src%3Dx%20onerror%3D%22alert(1)%22%3E', '<img src=x onerror="alert(1)">', null],
      ["?lugar=%22'%3E%3C%2Flabel%3E%3Cb%3Eoi", `"'></label><b>oi`, null],
      ['?lugar=' + 'x'.repeat(41), 'Cozinha', fora('lugar precisa ser um texto de até 40 caracteres')],
      ['?lugar=Sala%0A%3Cb%3E', 'Cozinha', fora(controle)],
      ['?lugar=Sala%1B', 'Cozinha', fora(controle)],
      ['?lugar=Sala%E9', 'Cozinha', fora('lugar precisa ser um texto em UTF-8')],
      ['?lugar=Sala%2', 'Cozinha', fora('lugar mal codificado no endereço: cada % vem com dois dígitos hexadecimais')],
      ['', 'Cozinha', null],
    ];
    for (const [busca, valor, nota] of casos) {
      await pagina.goto(`${ORIGEM}/${busca}`);
      await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
      assert.equal(await pagina.inputValue('#t-lugar'), valor, busca);
      assert.equal(await pagina.isHidden('#t-lugar-nota'), nota === null, busca);
      if (nota) assert.equal(await texto(pagina, 't-lugar-nota'), nota, busca);
      const [foco, guardado, invadiu, marcas] = await pagina.evaluate(() => [
        document.activeElement.id, localStorage.getItem('kestrom.lugar'), window.invadiu ?? false,
        document.querySelectorAll('img[src="x"], label b, #t-lugar-nota *').length]);
      // A place that came in: remembered like a typed one, and the test a tap away.
      assert.deepEqual([foco === 't-medir', guardado], nota || !busca ? [false, 'Cozinha'] : [true, valor], busca);
      assert.deepEqual([invadiu, marcas], [false, 0], busca);
    }
    assert.deepEqual(erros, []);
  });

  await t.test('o código do painel para a câmera do celular', async (t) => {
    const servidor = new ServidorFalso();
    servidor.estado = estado({ anunciado: true, nomeAnunciado: 'Sala', enderecoAnunciado: '192.168.1.20' });
    const { pagina, erros } = await abre(t, navegador, servidor);
    await pagina.click('#d-end summary');
    await pagina.waitForSelector('#painel-codigo-img', { state: 'visible' });
    await pagina.waitForSelector('#codigo', { state: 'visible' });
    const pedidos = () => servidor.pedidos.filter((p) => p.caminho === '/api/qr-painel.svg').map((p) => p.busca);
    assert.deepEqual(pedidos(), ['']);
    assert.equal(await pagina.textContent('#painel-codigo figcaption'), 'Abra o painel no celular');
    assert.deepEqual(await pagina.$eval('#painel-codigo a', (a) => [a.textContent, a.getAttribute('href')]), ['Cartaz', '/cartaz']);
    const espera_pedido = async (busca) => {
      while (pedidos().at(-1) !== busca) await pagina.waitForTimeout(20);
    };

    // The code with a place, as typed; what the server refuses, in its words.
    await pagina.fill('#painel-lugar', '  Quarto 2 ');
    await espera_pedido('?lugar=Quarto%202');
    servidor.qrPainel = json(400, { erro: 'lugar precisa ser um texto de até 40 caracteres' });
    await pagina.fill('#painel-lugar', 'Área <b>&</b>');
    await espera_pedido('?lugar=%C3%81rea%20%3Cb%3E%26%3C%2Fb%3E');
    await pagina.waitForSelector('#painel-lugar-erro', { state: 'visible' });
    assert.equal(await pagina.textContent('#painel-lugar-erro'), 'lugar precisa ser um texto de até 40 caracteres');
    assert.equal(await pagina.isHidden('#painel-codigo-img'), true);
    servidor.qrPainel = { status: 200, contentType: 'image/svg+xml', body: SVG };
    await pagina.fill('#painel-lugar', '');
    await pagina.waitForSelector('#painel-codigo-img', { state: 'visible' });
    assert.equal(await pagina.isHidden('#painel-lugar-erro'), true);

    // It follows the port and the address; polls that change neither ask nothing.
    const antes = pedidos().length;
    await proxima_consulta(pagina, servidor);
    assert.equal(pedidos().length, antes);
    servidor.estado = estado({ enderecoAnunciado: '192.168.1.21', config: { ...estado().config, portaHttp: 8790 } });
    while (pedidos().length === antes) await pagina.waitForTimeout(20);
    await pagina.waitForSelector('#painel-codigo-img', { state: 'visible' });
    // No address a phone could open: the reason where the code was, and nothing asked.
    servidor.estado = estado({ enderecoAnunciado: null });
    await espera_texto(pagina, 'painel-codigo-sem', 'Sem código para o celular: este computador não está em rede nenhuma ' +
                                                    'agora. Ligue-o ao Wi-Fi ou ao cabo da casa, e o código aparece aqui.');
    assert.equal(await pagina.isHidden('#painel-codigo-img'), true);
    const sem_rede = pedidos().length;
    await pagina.fill('#painel-lugar', 'Sala');
    await proxima_consulta(pagina, servidor);
    assert.equal(pedidos().length, sem_rede);
    // The server's word when it draws none; a server without the encoder has none.
    servidor.qrPainel = json(404, { erro: 'este computador não está em nenhuma rede' });
    servidor.estado = estado();
    await espera_texto(pagina, 'painel-codigo-sem', 'este computador não está em nenhuma rede');
    servidor.qrPainel = { status: 404, contentType: 'text/html', body: '<h1>404</h1>' };
    servidor.estado = estado({ enderecoAnunciado: '10.0.0.6' });
    await espera_texto(pagina, 'painel-codigo-sem', 'O servidor não desenhou o código do painel.');
    assert.deepEqual(erros.filter((e) => !e.includes('status of 400') && !e.includes('status of 404')), []);
  });

  await t.test('o aviso de que nenhum aparelho chegou, só no próprio computador', async (t) => {
    const servidor = new ServidorFalso();
    const aviso = {
      causa: 'O firewall do Windows bloqueia a porta 8787 nesta rede, marcada como pública.',
      passos: ['Confira se o celular está no mesmo Wi-Fi que este computador.', 'Passo com <b>marca</b> & "aspas"'],
    };
    servidor.alcance = json(200, { aviso });
    // A phone's panel never asks.
    const { pagina: celular } = await abre(t, navegador, servidor);
    await proxima_consulta(celular, servidor);
    assert.equal(servidor.quantos('/api/alcance'), 0);
    assert.equal(await celular.isHidden('#alcance'), true);
    await celular.close();

    const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
    t.after(() => contexto.close());
    await contexto.route(/^http:\/\/127\.0\.0\.1:8787\//, (rota) => servidor.atende(rota));
    const pagina = await contexto.newPage();
    const erros = vigia(pagina, 'http://127.0.0.1');
    await pagina.goto('http://127.0.0.1:8787/');
    await pagina.waitForSelector('#alcance', { state: 'visible' });
    assert.equal(await pagina.textContent('#alcance b'), 'Nenhum outro aparelho chegou a este servidor ainda.');
    assert.equal(await texto(pagina, 'alcance-causa'), aviso.causa);
    assert.deepEqual(await pagina.$$eval('#alcance-passos > li', (l) => l.map((e) => [e.textContent, e.children.length])),
                     aviso.passos.map((p) => [p, 0]));
    if (process.env.KESTROM_ARTEFATOS) {
      mkdirSync(process.env.KESTROM_ARTEFATOS, { recursive: true });
      await pagina.locator('#alcance').screenshot({ path: join(process.env.KESTROM_ARTEFATOS, 'painel-alcance.png') });
    }
    // A device arrived.
    servidor.alcance = json(200, { aviso: null });
    await pagina.waitForSelector('#alcance', { state: 'hidden', timeout: 8000 });
    assert.deepEqual(erros, []);
  });

  await t.test('configuração', async (t) => {
    const servidor = new ServidorFalso();
    servidor.estado = estado({ gravavel: false });
    const { pagina, erros } = await abre(t, navegador, servidor);
    await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    await pagina.click('#d-config summary');
    assert.ok(await pagina.isVisible('#nao-grava'));
    const campos = () => pagina.$$eval('#form input', (c) => c.map((e) => e.value));
    assert.deepEqual(await campos(), ['Sala', '8787', '9000', '9001', '3478', '250']);

    // What the user types outlives the polls; the server's own message shows.
    await pagina.fill('input[name=nome]', ' Cozinha ');
    await pagina.fill('input[name=portaEco]', '9100');
    await pagina.fill('input[name=maxMb]', '');
    await proxima_consulta(pagina, servidor);
    assert.deepEqual(await campos(), [' Cozinha ', '8787', '9100', '9001', '3478', '']);
    let responde;
    servidor.config = () => new Promise((r) => (responde = r));
    const pendente = pagina.click('#salvar');
    await pagina.waitForFunction(() => document.getElementById('salvar').disabled);
    await pendente;
    while (!responde) await pagina.waitForTimeout(20);
    const put = servidor.pedidos.findLast((p) => p.caminho === '/api/config');
    assert.deepEqual(JSON.parse(put.corpo), { nome: ' Cozinha ', portaHttp: 8787, portaEco: 9100, portaFonte: 9001,
                                               turnPorta: 3478, maxMb: 0 });
    responde(json(400, { erro: 'porta em uso por outro programa: portaEco 9100' }));
    await espera_texto(pagina, 'aviso', 'porta em uso por outro programa: portaEco 9100');
    assert.equal(await pagina.getAttribute('#aviso', 'class'), 'aviso erro');
    assert.equal(await pagina.isDisabled('#salvar'), false);
    assert.deepEqual(await campos(), [' Cozinha ', '8787', '9100', '9001', '3478', '']);

    servidor.config = () => null;
    await pagina.click('#salvar');
    await espera_texto(pagina, 'aviso', 'O servidor não respondeu.');
    servidor.config = () => ({ status: 200, contentType: 'text/html', body: '<html>' });
    await pagina.fill('input[name=maxMb]', '1');
    await pagina.click('#salvar');
    await espera_texto(pagina, 'aviso', 'O servidor não respondeu.');
    await pagina.waitForFunction(() => !document.getElementById('salvar').disabled);

    await pagina.click('#desfazer');
    assert.deepEqual(await campos(), ['Sala', '8787', '9000', '9001', '3478', '250']);
    assert.equal(await pagina.isHidden('#aviso'), true);

    servidor.config = (corpo) => json(200, { config: { ...estado().config, ...corpo }, reinicia: false, gravado: true });
    await pagina.click('#salvar');
    await espera_texto(pagina, 'aviso', 'Salvo.');
    assert.equal(await pagina.getAttribute('#aviso', 'class'), 'aviso ok');
    assert.equal(pagina.url(), `${ORIGEM}/`);
    assert.deepEqual(erros.filter((e) => !e.includes('Failed to load resource')), []);
  });

  await t.test('uma porta nova leva a página para lá', async (t) => {
    const servidor = new ServidorFalso();
    const { pagina } = await abre(t, navegador, servidor);
    await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    await pagina.click('#d-config summary');
    await pagina.fill('input[name=portaHttp]', '8788');
    servidor.config = (corpo) => {
      servidor.estado = 'fora';
      return json(200, { config: { ...estado().config, ...corpo }, reinicia: true, gravado: true });
    };
    // The first tries find nothing on the new port.
    let recusas = 2;
    const atende = servidor.atende.bind(servidor);
    servidor.atende = (rota) => {
      const url = new URL(rota.request().url());
      if (url.port === '8788' && recusas-- > 0) return rota.abort('connectionrefused');
      if (url.port === '8788') servidor.estado = estado({ config: { ...estado().config, portaHttp: 8788 } });
      return atende(rota);
    };
    await pagina.click('#salvar');
    await espera_texto(pagina, 'aviso', 'Salvo. O servidor está reiniciando na porta 8788 (o sistema leva até uns 10 s); ' +
                                        'esta página vai para lá quando ele voltar.');
    await pagina.waitForURL('http://painel.teste:8788/', { timeout: 10_000 });
    await espera_texto(pagina, 'endereco', '10.0.0.5:8788');
    const tentativas = servidor.pedidos.filter((p) => p.porta === '8788' && p.caminho === '/api/estado');
    assert.ok(tentativas.length >= 1);
  });

  await t.test('um servidor que não volta na porta nova', async (t) => {
    const servidor = new ServidorFalso();
    const { pagina, contexto } = await abre(t, navegador, servidor);
    await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    await pagina.clock.install();
    await pagina.click('#d-config summary');
    await pagina.fill('input[name=portaHttp]', '8789');
    servidor.config = (corpo) => json(200, { config: { ...estado().config, ...corpo }, reinicia: true, gravado: true });
    const tentativas = () => servidor.pedidos.filter((p) => p.porta === '8789').length;
    await contexto.route('http://painel.teste:8789/**', (rota) => {
      servidor.pedidos.push({ porta: '8789' });
      return rota.abort('connectionrefused');
    });
    await pagina.click('#salvar');
    for (let i = 0; i < 60 && tentativas() < 40; i++) {
      while (tentativas() <= i && tentativas() < 40) await new Promise((r) => setTimeout(r, 10));
      await pagina.clock.runFor(1000);
    }
    await espera_texto(pagina, 'aviso', 'O servidor não voltou em 40 s. Confira o computador do servidor.');
    await pagina.clock.runFor(5000);
    assert.equal(tentativas(), 40);
  });

  await t.test('desligar o servidor', async (t) => {
    const servidor = new ServidorFalso();
    const { pagina } = await abre(t, navegador, servidor);
    await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    for (const recusa of [json(403, { erro: 'só se desliga o servidor pelo próprio painel, na rede local' }), null]) {
      servidor.desliga = recusa;
      await grava_selo(pagina);
      await pagina.click('#desligar');
      assert.deepEqual(await selo_mostrou(pagina, 'Não desligou: tente de novo'), ['Não desligou: tente de novo', 'selo', false]);
      await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    }
    servidor.desliga = json(200, { desligando: true });
    servidor.estado = 'fora';
    await grava_selo(pagina);
    await pagina.click('#desligar');
    assert.deepEqual(await selo_mostrou(pagina, 'Desligado'), ['Desligado', 'selo fora', true]);
    await espera_texto(pagina, 'selo-txt', 'Fora do ar');
    assert.equal(await texto(pagina, 'desligar'), 'Desligado');
    assert.equal(await pagina.isDisabled('#desligar'), true);
    assert.equal(servidor.quantos('/api/servidor'), 3);
  });

  await t.test('uma medida do começo ao fim', async (t) => {
    const servidor = new ServidorFalso();
    const { pagina, erros } = await abre(t, navegador, servidor);
    await espera_texto(pagina, 'selo-txt', 'No ar há 45 s');
    assert.deepEqual(await pagina.evaluate(() => window.painel), { resumo: null, notas: null });
    servidor.turn = json(200, { uri: '10.0.0.5:3478', usuario: 'kestrom', senha: '0123456789abcdef0123456789abcdef' });
    await pagina.click('#t-medir');
    await pagina.waitForFunction(() => window.motor);
    assert.equal(await texto(pagina, 't-medir'), 'Medindo…');
    assert.equal(await pagina.isDisabled('#t-medir'), true);
    assert.equal(await texto(pagina, 't-estado'), 'Carregando o motor…');
    const { configuracao, marcas } = await pagina.evaluate(() => window.motores[0]);
    assert.deepEqual(configuracao, {
      autoStart: false, logAimApiUrl: null, logMeasurementApiUrl: null, downloadApiUrl: `${ORIGEM}/__down`,
      uploadApiUrl: `${ORIGEM}/__up`, measurements: SEQUENCIA, bandwidthMinRequestDuration: 500,
      turnServerUri: '10.0.0.5:3478', turnServerUser: 'kestrom', turnServerPass: '0123456789abcdef0123456789abcdef',
    });
    assert.equal(marcas, 0, 'as marcas de tempo limpas antes do motor');

    // The width in per cent, to the hundredth (the page keeps no more).
    const barra = () => pagina.evaluate(() => {
      const b = document.getElementById('t-barra');
      return [Number(parseFloat(b.style.width).toFixed(2)), b.style.getPropertyValue('--c'),
              document.getElementById('t-estado').textContent];
    });
    const valores = () => pagina.$$eval('#nove dd, .placar b', (e) => Object.fromEntries(e.map((x) => [x.id, x.textContent])));
    const por_cento = (i) => Number(Math.min(100, (i + 1) / SEQUENCIA.length * 100).toFixed(2));
    const perda = SEQUENCIA.findIndex((m) => m.type === 'packetLoss');
    const fases = [[0, 'latency', 'var(--subtle)', 'Medindo a latência'],
                   [1, 'download', 'var(--brand)', 'Medindo o download'],
                   [7, 'upload', 'var(--marca)', 'Medindo o upload'],
                   [perda, 'packetLoss', 'var(--subtle)', 'Medindo a perda']];
    for (const [indice, tipo, cor, rotulo] of fases) {
      await pagina.evaluate(([i, tipo]) => window.motor.fase(i, tipo), [indice, tipo]);
      assert.deepEqual(await barra(), [por_cento(indice), cor, rotulo], `fase ${indice} ${tipo}`);
    }
    // While the loss is measured: the first packets back are no loss yet, and
    // an upload that no request has lasted long enough for is none yet.
    await pagina.evaluate(() => window.motor.resultados({ latency: 3, download: 187_654_321, upload: 0, packetLoss: 0 }));
    assert.deepEqual(await valores(), {
      't-lat': '3,0 ms', 't-osc': '—', 't-perda': '—', 't-down': '188 Mbps', 't-down-lat': '—', 't-down-osc': '—',
      't-up': '—', 't-up-lat': '—', 't-up-osc': '—', 'p-down': '188Mbps', 'p-up': '—', 'p-lat': '3,0ms', 'p-perda': '—',
    });
    for (const [indice, tipo, cor, rotulo] of [[perda + 1, 'upload', 'var(--marca)', 'Medindo o upload'],
                                               [SEQUENCIA.length - 1, 'upload', 'var(--marca)', 'Medindo o upload'],
                                               [30, 'rpki', 'var(--marca)', '']]) {
      await pagina.evaluate(([i, tipo]) => window.motor.fase(i, tipo), [indice, tipo]);
      assert.deepEqual(await barra(), [por_cento(indice), cor, rotulo], `fase ${indice} ${tipo}`);
    }
    assert.equal(por_cento(SEQUENCIA.length - 1), 100);

    // A failure the engine carries on from (packet loss) changes nothing.
    await pagina.evaluate(() => window.motor.erro('Connection error while measuring packet loss', undefined, true));
    assert.equal(await texto(pagina, 't-medir'), 'Medindo…');

    const resumo = { download: 187_654_321, upload: 95_400_000, latency: 3, jitter: 0.42, downLoadedLatency: 40,
                     downLoadedJitter: 5.56, packetLoss: 0 };
    await pagina.evaluate((r) => window.motor.resultados(r), resumo);
    assert.deepEqual(await valores(), {
      't-lat': '3,0 ms', 't-osc': '0,4 ms', 't-perda': '0,0%', 't-down': '188 Mbps', 't-down-lat': '40,0 ms',
      't-down-osc': '5,6 ms', 't-up': '95 Mbps', 't-up-lat': '—', 't-up-osc': '—',
      'p-down': '188Mbps', 'p-up': '95Mbps', 'p-lat': '3,0ms', 'p-perda': '0,0%',
    });
    assert.equal(await pagina.innerHTML('#p-perda'), '0,0<small>%</small>');

    const notas = { rtc: { points: 87, classificationName: 'great' }, gaming: { points: 12, classificationName: 'bad' } };
    await pagina.evaluate(([r, n]) => window.motor.termina(r, n), [resumo, notas]);
    assert.equal(await texto(pagina, 't-estado'), 'Pronto.');
    assert.equal(await texto(pagina, 't-medir'), 'Medir de novo');
    assert.equal(await pagina.isDisabled('#t-medir'), false);
    assert.equal((await barra())[0], 100);
    const veredito = await pagina.$$eval('#t-classes li', (li) => li.map((e) => [
      e.textContent, e.querySelector('use').getAttribute('href'), getComputedStyle(e).boxShadow.split(' inset')[0]]));
    const faixa = await pagina.evaluate(() => {
      const e = document.createElement('i');
      e.style.color = 'var(--hairline)';
      document.body.append(e);
      return getComputedStyle(e).color;
    });
    assert.deepEqual(veredito, [['VideochamadaÓtimo 87 pontos', '#i-video', 'rgb(104, 175, 55) 3px 0px 0px 0px'],
                                ['Vídeo—', '#i-tv', `${faixa} 3px 0px 0px 0px`],
                                ['JogoRuim 12 pontos', '#i-gamepad', 'rgb(233, 55, 36) 3px 0px 0px 0px']]);
    assert.equal(await pagina.isVisible('#t-classes'), true);
    assert.equal(await pagina.isHidden('#t-sem-perda'), true);
    assert.equal(await pagina.isHidden('.parcial >> nth=0'), true);
    assert.equal(await texto(pagina, 'cheia-txt'), 'Parada, a latência é de 3,0 ms. Com o Wi-Fi ocupado, chega a 40,0 ms: ' +
                 'quem faz videochamada ou joga enquanto alguém baixa algo sente essa demora.');
    // Bars of 7.5 %, 100 % and nothing, which still shows 3 px.
    await pagina.waitForTimeout(700);
    const barras = await pagina.$$eval('.cheia .linha', (l) => l.map((e) => {
      const i = e.querySelector('i');
      return [i.style.width, Math.round(i.getBoundingClientRect().width / i.parentElement.getBoundingClientRect().width * 1000) / 10,
              e.lastElementChild.textContent];
    }));
    assert.deepEqual(barras.map((b) => [b[0], b[2]]), [['7.5%', '3,0 ms'], ['100%', '40,0 ms'], ['0px', '—']]);
    assert.equal(await pagina.$eval('#c-up', (i) => i.getBoundingClientRect().width), 3);
    assert.deepEqual(await pagina.evaluate(() => window.painel), { resumo, notas });
    // The complete run goes to the history, the server's Wi-Fi said beside it.
    const guardadas = () => servidor.pedidos.filter((p) => p.metodo === 'POST' && p.caminho === '/api/medidas');
    await espera_texto(pagina, 't-guardado', 'Guardada no histórico do servidor.');
    assert.equal(await texto(pagina, 't-cabo'),
                 'O servidor também está no Wi-Fi: o sinal cruza o ar duas vezes, e a medida soma os dois trechos.');
    assert.equal(await pagina.isVisible('#t-pontos'), true);
    assert.equal(guardadas().length, 1);
    const guardada = JSON.parse(guardadas()[0].corpo);
    assert.equal(typeof guardada.duracao, 'number');
    // What was not measured goes as null.
    assert.deepEqual({ ...guardada, duracao: 0 },
                     { lugar: '', resumo: { ...resumo, upLoadedLatency: null, upLoadedJitter: null }, notas, duracao: 0 });

    // A second run: the module is not fetched again, the timings are cleared
    // again, and a run that stops keeps what the last one published.
    await pagina.click('#t-medir');
    await pagina.waitForFunction(() => window.motores.length === 2);
    assert.equal(await pagina.evaluate(() => window.motores[1].marcas), 0);
    assert.equal(servidor.quantos('/motor/speedtest.js'), 1);
    assert.equal(await pagina.isHidden('#t-classes'), true);
    assert.equal(await pagina.isHidden('#cheia'), true);
    assert.equal((await barra())[0], 0);
    await pagina.evaluate(() => window.motor.fase(2, 'latency'));
    await pagina.evaluate(() => window.motor.resultados({ latency: 2.5, download: 50_000_000 }));
    const falha = 'Connection failed to http://painel.teste:8787/__up?bytes=1000000.';
    await pagina.evaluate((f) => window.motor.erro(f, undefined, false), falha);
    // Our sentence, then the engine's own words as a detail under it.
    assert.deepEqual(await pagina.$eval('#t-estado', (e) => [...e.childNodes].map((n) => [n.nodeName, n.textContent])),
                     [['#text', 'A medida parou antes do fim. Tente de novo.'], ['SPAN', `Detalhe do motor: ${falha}`]]);
    assert.equal(await texto(pagina, 't-medir'), 'Medir de novo');
    assert.equal((await barra())[0], por_cento(2));
    assert.equal(await pagina.isHidden('#t-classes'), true);
    // What the stopped run measured stays, marked as partial; what it did not
    // stays "—", with no mark.
    const placar = () => pagina.$$eval('.placar > div', (c) => c.map((e) => [e.querySelector('.grande').textContent,
                                                                            !e.querySelector('.parcial').hidden]));
    assert.deepEqual(await placar(), [['50Mbps', true], ['—', false], ['2,5ms', true], ['—', false]]);
    assert.equal(await pagina.$eval('.parcial', (e) => e.textContent), 'parcial');
    assert.deepEqual(await pagina.evaluate(() => window.painel), { resumo, notas });
    // The next run starts without the marks; "Parar" stops it with what it has.
    await pagina.click('#t-medir');
    await pagina.waitForFunction(() => window.motores.length === 3);
    assert.deepEqual((await placar()).map((c) => c[1]), [false, false, false, false]);
    assert.equal(await pagina.isHidden('#t-cabo'), true);
    await pagina.evaluate(() => window.motor.resultados({ latency: 2.5 }));
    await pagina.click('#t-parar');
    assert.equal(await pagina.evaluate(() => window.motor.pausado), true);
    assert.equal(await texto(pagina, 't-estado'), 'Parada: os números são parciais e não entram no histórico.');
    assert.equal(await texto(pagina, 't-medir'), 'Medir de novo');
    assert.equal(await pagina.isHidden('#t-parar'), true);
    assert.deepEqual((await placar())[2], ['2,5ms', true]);
    // Neither the failed run nor the stopped one was sent.
    assert.equal(guardadas().length, 1);
    assert.deepEqual(erros, []);
  });

  await t.test('sem retransmissor, pausas pedidas e a rede cheia', async (t) => {
    const servidor = new ServidorFalso();
    const { pagina } = await abre(t, navegador, servidor);
    const mede = async () => {
      const antes = await pagina.evaluate(() => window.motores?.length ?? 0);
      await pagina.click('#t-medir');
      await pagina.waitForFunction((n) => window.motores?.length === n + 1, antes);
      return pagina.evaluate(() => window.motores.at(-1).configuracao);
    };
    // A relay that misses any of its three members is none: the engine would
    // take its public one for the missing part.
    for (const turn of [json(404, { erro: 'retransmissor da perda indisponível' }),
                        json(200, { uri: '10.0.0.5:3478', usuario: 'kestrom' }),
                        json(200, { uri: '', usuario: 'kestrom', senha: 'x' })]) {
      servidor.turn = turn;
      const configuracao = await mede();
      assert.deepEqual(Object.keys(configuracao), ['autoStart', 'logAimApiUrl', 'logMeasurementApiUrl', 'downloadApiUrl',
                                                   'uploadApiUrl', 'measurements', 'bandwidthMinRequestDuration']);
      assert.deepEqual(configuracao.measurements, SEM_PERDA);
      await pagina.evaluate(() => window.motor.termina({ latency: 1 }, {}));
    }
    await mede();
    await pagina.evaluate((i) => window.motor.fase(i, 'upload'), SEM_PERDA.length - 1);
    assert.equal((await pagina.$eval('#t-barra', (b) => b.style.width)), '100%');
    await pagina.evaluate(() => window.motor.resultados({ latency: 1.25 }));
    assert.equal(await texto(pagina, 't-perda'), 'retransmissor desligado');
    assert.equal(await texto(pagina, 'p-perda'), '—');
    await pagina.evaluate(() => window.motor.erro('Too many requests', 429, false));
    assert.equal(await texto(pagina, 't-estado'),
                 'O servidor pediu uma pausa: muitos testes seguidos. Tente de novo em alguns minutos.');
    assert.equal(await pagina.isDisabled('#t-medir'), false);

    // [resumo, texto do bloco (null: escondido), larguras das barras]; where
    // the sentence turns is the business of rede_cheia.test.mjs.
    const casos = [
      [{ latency: 5, downLoadedLatency: 20, upLoadedLatency: 10 },
       'Parada, a latência é de 5,0 ms. Com o Wi-Fi ocupado, chega a 20,0 ms: quem faz videochamada ou joga enquanto ' +
       'alguém baixa algo sente essa demora.', ['25%', '100%', '50%']],
      [{ latency: 0.2, downLoadedLatency: 0.5 },
       'Parada, a latência é de 0,2 ms. Com o Wi-Fi ocupado, chega a 0,5 ms: quase não piora.', ['20%', '50%', '0px']],
      [{ latency: 10, upLoadedLatency: 0.05 },
       'Parada, a latência é de 10,0 ms. Com o Wi-Fi ocupado, chega a 0,1 ms: quase não piora.', ['100%', '0px', '1%']],
      [{ latency: 10 }, null, null],
      [{ downLoadedLatency: 30, upLoadedLatency: 30 }, null, null],
    ];
    servidor.turn = json(404, { erro: 'retransmissor da perda indisponível' });
    for (const [resumo, frase, larguras] of casos) {
      await mede();
      await pagina.evaluate((r) => window.motor.termina(r, {}), resumo);
      assert.equal(await pagina.isHidden('#cheia'), frase === null, JSON.stringify(resumo));
      if (frase === null) continue;
      assert.equal(await texto(pagina, 'cheia-txt'), frase);
      assert.deepEqual(await pagina.$$eval('.cheia i', (i) => i.map((e) => e.style.width)), larguras);
    }
    assert.deepEqual(await pagina.$$eval('#t-classes li', (li) => li.map((e) => e.textContent)),
                     ['Videochamada—', 'Vídeo—', 'Jogo—']);
    // The loss left out, and said so under the verdict.
    assert.equal(await texto(pagina, 't-sem-perda'), 'Perda não medida: o retransmissor deste servidor não está ' +
                 'disponível. As notas acima não levam a perda em conta.');
    assert.equal(await pagina.isVisible('#t-sem-perda'), true);
    servidor.turn = json(200, { uri: '10.0.0.5:3478', usuario: 'kestrom', senha: '0123456789abcdef0123456789abcdef' });
    await mede();
    await pagina.evaluate(() => window.motor.termina({ latency: 1 }, {}));
    assert.equal(await texto(pagina, 't-perda'), 'retransmissor sem resposta');
    assert.equal(await texto(pagina, 't-sem-perda'), 'Perda não medida: o retransmissor deste servidor não ' +
                 'respondeu. As notas acima não levam a perda em conta.');
  });

  await t.test('um motor adulterado nunca roda', async (t) => {
    // One byte of a comment: the file still runs, were it not checked.
    const motor = readFileSync(join(PROGRAMA, 'motor', 'speedtest.js'));
    const comentario = motor.indexOf('//#region');
    assert.ok(comentario >= 0);
    motor[comentario + 3] ^= 0x20;
    const servidor = new ServidorFalso({ pagina: readFileSync(join(PROGRAMA, 'painel.html'), 'utf8'), motor });
    const { pagina } = await abre(t, navegador, servidor);
    await pagina.click('#t-medir');
    await espera_texto(pagina, 't-estado', 'O motor da medida não carregou ou não confere com a versão 1.14.1 conferida. ' +
                                          'Recarregue o painel e tente de novo.');
    assert.equal(await texto(pagina, 't-medir'), 'Medir agora');
    assert.equal(await pagina.isDisabled('#t-medir'), false);
    assert.equal(servidor.quantos('/motor/speedtest.js'), 1);
    assert.equal(servidor.quantos('/__down') + servidor.quantos('/__up'), 0);
    assert.deepEqual(await pagina.evaluate(() => window.painel), { resumo: null, notas: null });

    // The same page with the true file runs it.
    servidor.motor = readFileSync(join(PROGRAMA, 'motor', 'speedtest.js'));
    await pagina.reload();
    await pagina.click('#t-medir');
    while (servidor.quantos('/__down') === 0) await pagina.waitForTimeout(20);
  });

  // Runs as the server lists them, newest first.
  const gravada = (lugar, cliente, minuto, resumo, extra = {}) => ({
    quando: new Date(Date.UTC(2026, 11, 18, 20, minuto)).toISOString(), lugar, cliente, servidor: 'Sala',
    endereco: '10.0.0.5', cabo: 1, duracao: 21.5, resumo, notas: {}, ...extra,
  });
  // The runs' times as a computer in Brasília shows them.
  const BRASILIA = { timezoneId: 'America/Sao_Paulo' };
  const celulas = (pagina, seletor) => pagina.$$eval(seletor, (tr) => tr.map((l) => [...l.cells].map((c) => c.textContent)));

  await t.test('o histórico por lugar: um lugar só de Sala, sala e SALA, as medidas debaixo dele', async (t) => {
    const servidor = new ServidorFalso();
    const nada = { latency: null, jitter: null, downLoadedLatency: null, upLoadedLatency: null, packetLoss: null };
    const nota = (c) => ({ points: 10, classificationName: c });
    // A tie, as shown, is no best and no worst.
    servidor.medidas = [gravada('D-703', '10.0.0.9', 2, { download: 1968.4e6, upload: 1e8 }),
                        gravada('D-700', '10.0.0.7', 1, { download: 1968.2e6, upload: 1e8 })];
    const { pagina, erros } = await abre(t, navegador, servidor, BRASILIA);
    await espera_texto(pagina, 'r-hist', '2 medidas em 2 lugares');
    await pagina.click('#d-hist summary');
    assert.equal(await pagina.isHidden('#h-extremos'), true);
    assert.equal(await pagina.locator('#historico .marca').count(), 0);

    servidor.medidas = [
      gravada('sala ', '10.0.0.9', 40, { ...nada, download: 1.9e6, upload: 0.5e6, latency: 4, downLoadedLatency: 21 },
              { aoMesmoTempo: true, notas: { rtc: nota('good') } }),
      gravada('Quarto 2', '10.0.0.7', 30, { ...nada, download: 31.4e6, upload: 9.96e6, latency: 9.5, packetLoss: 0.02 }),
      gravada('SALA', '10.0.0.7', 20, { ...nada, download: 3.1e6, upload: null, latency: 6, upLoadedLatency: 40 },
              { notas: { rtc: nota('average') } }),
      gravada('Sala', '10.0.0.9', 10, { ...nada, download: 2.5e6, upload: 1.5e6, latency: 5, packetLoss: 0 },
              { notas: { rtc: nota('great') } }),
    ];
    await espera_texto(pagina, 'r-hist', '4 medidas em 2 lugares');
    assert.deepEqual(await celulas(pagina, '#historico table.lugares > tbody > tr.do-lugar'), [
      ['sala pior', '3', '2', '18/12/2026, 17:40', '2,5 Mbps', '1,0 Mbps', '5,0 ms', '30,5 ms', '0,0%', 'Bom · — · —'],
      ['Quarto 2 melhor', '1', '1', '18/12/2026, 17:30', '31 Mbps', '10 Mbps', '9,5 ms', '—', '2,0%', '— · — · —'],
    ].map((l) => (l[0].startsWith('sala') ? [l[0] + ' 1 medida ao mesmo tempo', ...l.slice(1)] : l)));
    assert.equal(await texto(pagina, 'h-extremos'),
                 'Melhor lugar: Quarto 2 (31 Mbps) · pior: sala (1,9 Mbps), pela última medida de cada um.');
    // Closed until asked; each place opens its own runs.
    assert.equal(await pagina.isVisible('#historico table.medidas'), false);
    await pagina.click('#historico button[data-lugar="sala"]');
    const abertas = '#historico tbody:has(.abre[aria-expanded="true"]) table.medidas tbody tr';
    assert.deepEqual(await celulas(pagina, abertas), [
      ['18/12/2026, 17:40 ao mesmo tempo', '10.0.0.9', '1,9 Mbps', '0,50 Mbps', '4,0 ms', '21,0 ms', '—', 'Bom · — · —'],
      ['18/12/2026, 17:20', '10.0.0.7', '3,1 Mbps', '—', '6,0 ms', '40,0 ms', '—', 'Médio · — · —'],
      ['18/12/2026, 17:10', '10.0.0.9', '2,5 Mbps', '1,5 Mbps', '5,0 ms', '—', '0,0%', 'Ótimo · — · —'],
    ]);
    assert.equal(await pagina.getAttribute('#historico button[data-lugar="sala"]', 'aria-expanded'), 'true');
    // Another device's run arrives: what is open stays open.
    servidor.medidas = [gravada('Cozinha', '10.0.0.8', 50, { ...nada, download: 8e6 }), ...servidor.medidas];
    await espera_texto(pagina, 'r-hist', '5 medidas em 3 lugares');
    assert.equal(await pagina.locator('#historico table.medidas:visible').count(), 1);
    assert.equal(await texto(pagina, 'h-extremos'),
                 'Melhor lugar: Quarto 2 (31 Mbps) · pior: sala (1,9 Mbps), pela última medida de cada um.');
    // "Quem mediu" gives each device's latest with the same figures.
    servidor.estado = estado({ clientes: [{ ip: '10.0.0.9', desceu: 1000, subiu: 0, visto: 5 }] });
    await espera_texto(pagina, 'r-quem', '1 aparelho, o último há 5 s');
    assert.equal(await pagina.textContent('#clientes .ultima'), '· último: 1,9 ↓ 0,50 ↑ Mbps');

    assert.deepEqual(erros, []);
  });

  await t.test('a medida guardada: o que não foi medido, outro aparelho junto, o resumo deste aparelho', async (t) => {
    const servidor = new ServidorFalso();
    servidor.medidas = [gravada('Quarto', '10.0.0.7', 5, { download: 50e6, upload: 20e6, latency: 8 })];
    servidor.guarda = (medida) => json(200, { medida: Object.assign(medida, { aoMesmoTempo: true }), gravado: true });
    const { pagina, erros } = await abre(t, navegador, servidor, BRASILIA);
    await pagina.fill('#t-lugar', 'Sala');
    await pagina.click('#t-medir');
    await pagina.waitForFunction(() => window.motor);
    // An unshaped link: no upload lasted long enough for a latency probe, and
    // the engine's summary says 0 ms for it, with no jitter.
    const resumo = { download: 1.9e6, upload: 0.5e6, latency: 3, jitter: 0.4, downLoadedLatency: 12, downLoadedJitter: 2,
                     upLoadedLatency: 0, upLoadedJitter: null, packetLoss: 0 };
    await pagina.evaluate((r) => window.motor.termina(r, {}, { down: [12], up: [] }), resumo);
    await espera_texto(pagina, 't-guardado', 'Guardada no histórico do servidor.');
    assert.equal(await texto(pagina, 'p-down'), '1,9Mbps');
    assert.equal(await texto(pagina, 'p-up'), '0,50Mbps');
    assert.equal(await texto(pagina, 't-up'), '0,50 Mbps');
    assert.equal(await texto(pagina, 't-up-lat'), '—');
    assert.equal(await texto(pagina, 't-up-osc'), '—');
    assert.equal(await texto(pagina, 'c-up-v'), '—');
    const post = JSON.parse(servidor.pedidos.findLast((p) => p.metodo === 'POST').corpo);
    assert.equal(post.resumo.upLoadedLatency, null);
    assert.equal(post.resumo.upLoadedJitter, null);
    assert.equal(post.resumo.downLoadedLatency, 12);
    // The server said another device measured meanwhile.
    assert.equal(await pagina.isVisible('#t-ao-mesmo-tempo'), true);
    assert.equal(await texto(pagina, 't-ao-mesmo-tempo'), 'Outro aparelho mediu ao mesmo tempo: os números dos dois se ' +
                 'misturam. Meça de novo, um de cada vez.');

    // The copied summary is this device's run, also when another's is newer.
    servidor.medidas = [gravada('Cozinha', '10.0.0.7', 59, { download: 80e6 }), ...servidor.medidas];
    await espera_texto(pagina, 'r-hist', '3 medidas em 3 lugares');
    await pagina.click('#d-hist summary');
    await pagina.evaluate(() => document.addEventListener('copy', (e) => (window.copiado = e.target.value)));
    await pagina.click('#h-copiar');
    await espera_texto(pagina, 'h-copiar', 'Copiado');
    assert.equal(await pagina.evaluate(() => window.copiado), 'Medida Kestrom em Sala, 18/12/2026, 17:00\n' +
      'Download 1,9 Mbps · Upload 0,50 Mbps\nLatência 3,0 ms (com a rede cheia 12,0 ms) · Perda 0,0%\n' +
      'Videochamada — · Vídeo — · Jogo —\n' +
      'Outro aparelho mediu ao mesmo tempo: os números dos dois se misturam. Meça de novo, um de cada vez.\n' +
      'Servidor Sala, no Wi-Fi');
    // A device that stored nothing copies the newest run, saying whose.
    const outro = await abre(t, navegador, servidor, BRASILIA);
    await espera_texto(outro.pagina, 'r-hist', '3 medidas em 3 lugares');
    await outro.pagina.click('#d-hist summary');
    await outro.pagina.evaluate(() => document.addEventListener('copy', (e) => (window.copiado = e.target.value)));
    await outro.pagina.click('#h-copiar');
    await espera_texto(outro.pagina, 'h-copiar', 'Copiado');
    assert.match(await outro.pagina.evaluate(() => window.copiado),
                 /^Medida Kestrom do aparelho 10\.0\.0\.7 em Cozinha, 18\/12\/2026, 17:59\nDownload 80 Mbps · Upload —\n/);

    // The server's own sentences, as they come.
    const casos = [
      [json(507, { erro: 'o pendrive está cheio: a medida não foi gravada' }),
       'Não entrou no histórico: o pendrive está cheio: a medida não foi gravada.'],
      [json(200, { medida: {}, gravado: false,
                   aviso: 'o pendrive (ou o disco) do servidor está cheio: as medidas valem só até desligar o servidor' }),
       'O pendrive (ou o disco) do servidor está cheio: as medidas valem só até desligar o servidor.'],
      [json(200, { medida: {}, gravado: false }),
       'Guardada no histórico só até o servidor desligar: a pasta dele não aceita gravação.'],
    ];
    for (const [i, [resposta, frase]] of casos.entries()) {
      servidor.guarda = () => resposta;
      await pagina.click('#t-medir');
      await pagina.waitForFunction((n) => window.motores.length === n, i + 2);
      await pagina.evaluate((r) => window.motor.termina(r, {}), { latency: 3 });
      await espera_texto(pagina, 't-guardado', frase);
      assert.equal(await pagina.isHidden('#t-ao-mesmo-tempo'), true);
    }
    // A clearing that could not erase the stick says so.
    servidor.apaga = json(200, { gravado: false, aviso: 'não consegui apagar as medidas do pendrive (ele não aceita ' +
                                 'gravação): elas saíram da lista agora, mas voltam quando o servidor abrir de novo' });
    await pagina.click('#h-apagar');
    await pagina.click('#h-sim');
    await espera_texto(pagina, 'h-aviso', 'Não consegui apagar as medidas do pendrive (ele não aceita gravação): elas ' +
                                          'saíram da lista agora, mas voltam quando o servidor abrir de novo.');
    servidor.apaga = json(403, { erro: 'só se apaga o histórico pelo próprio painel, na rede local' });
    await pagina.click('#h-apagar');
    await pagina.click('#h-sim');
    await espera_texto(pagina, 'h-confirma-txt', 'Não apagou: só se apaga o histórico pelo próprio painel, na rede local.');
    assert.deepEqual(erros.filter((e) => !/status of (404|507|403)/.test(e)), []);
  });

  await t.test('o CSV tem a data do computador no nome e fica vazio onde nada foi medido', async (t) => {
    const servidor = new ServidorFalso();
    servidor.medidas = [gravada('Sala', '10.0.0.9', 1, { download: 1.9e6, upload: 0.5e6, latency: 3,
                                                          downLoadedLatency: null, upLoadedLatency: null, packetLoss: null },
                                { aoMesmoTempo: true }),
                        gravada('Quarto', '10.0.0.9', 0, { download: null, upload: 12.34e6 })];
    // 22:24 of the 18th in Brasília is already the 19th in UTC.
    const { pagina } = await abre(t, navegador, servidor, { timezoneId: 'America/Sao_Paulo', acceptDownloads: true });
    await pagina.clock.setFixedTime(new Date('2026-12-19T01:24:00Z'));
    await espera_texto(pagina, 'r-hist', '2 medidas em 2 lugares');
    await pagina.click('#d-hist summary');
    const [baixado] = await Promise.all([pagina.waitForEvent('download'), pagina.click('#h-csv')]);
    assert.equal(baixado.suggestedFilename(), 'medidas-2026-12-18.csv');
    const [cabeca, ...linhas] = readFileSync(await baixado.path(), 'utf8').slice(1).trimEnd().split('\r\n')
      .map((l) => l.split(';'));
    const coluna = (nome) => linhas.map((l) => l[cabeca.indexOf(nome)]);
    assert.deepEqual(coluna('Quando'), ['18/12/2026 17:01:00', '18/12/2026 17:00:00']);
    assert.deepEqual(coluna('Download (Mbps)'), ['1,9', '']);
    assert.deepEqual(coluna('Upload (Mbps)'), ['0,50', '12,3']);
    assert.deepEqual(coluna('Latência no download (ms)'), ['', '']);
    assert.deepEqual(coluna('Perda (%)'), ['', '']);
    assert.deepEqual(coluna('Outro aparelho ao mesmo tempo'), ['sim', '']);
  });

  await t.test('o relatório: notas guardadas, e o papel A4 sem nada cortado', async (t) => {
    const pasta = process.env.KESTROM_ARTEFATOS;
    assert.ok(pasta, 'KESTROM_ARTEFATOS não foi definido');
    const servidor = new ServidorFalso();
    // The widest a report gets: forty-character places, four-digit rates,
    // every verdict, a run mixed with another device's.
    const nota = (c) => ({ points: 90, classificationName: c });
    const notas = { rtc: nota('great'), streaming: nota('average'), gaming: nota('poor') };
    const longo = 'Sala de reuniões do terceiro andar, fundos';
    assert.ok(longo.length >= 40);
    const lugares = [longo.slice(0, 40), 'Recepção', 'D-703', 'Quarto 2', 'Área de serviço', 'Escritório',
                     'Cozinha', 'Garagem', 'Varanda', 'Suíte', 'Sala de TV', 'Corredor', 'Lavanderia'];
    servidor.medidas = lugares.flatMap((l, i) => [
      gravada(l, `10.0.0.${10 + i}`, 50 - i, { download: (1968.4 - i * 150) * 1e6, upload: (948.4 - i * 70) * 1e6,
                                               latency: 22.8 + i, jitter: 1, downLoadedLatency: 143.1, upLoadedLatency: 30.2,
                                               packetLoss: 0.0123 }, { notas, aoMesmoTempo: i === 1 }),
      gravada(l, '10.0.0.99', 20 - i, { download: 0.95e6, upload: 0.5e6, latency: 3 }, { notas }),
    ]).sort((a, b) => b.quando.localeCompare(a.quando));
    servidor.notas = { notas: 'Trocar o canal do roteador\npara o 36.', gravado: true };
    const { pagina, erros } = await abre(t, navegador, servidor, BRASILIA);
    await pagina.goto(`${ORIGEM}/relatorio`);
    await pagina.evaluate(() => window.relatorio);
    assert.equal(await texto(pagina, 'servidor'), 'Servidor “Sala”, no cabo: os números são só do Wi-Fi de cada aparelho.');
    assert.equal(await texto(pagina, 'periodo'), 'Em 18/12/2026, das 17:08 às 17:50: 26 medidas em 13 lugares, ' +
                 'de 14 aparelhos.');
    assert.equal(await pagina.inputValue('#notas'), 'Trocar o canal do roteador\npara o 36.');
    assert.equal(await pagina.locator('svg.barras').count(), 2);
    const tabela = await celulas(pagina, '#tabela tbody tr');
    assert.equal(tabela.length, 13);
    assert.deepEqual(tabela[0], [longo.slice(0, 40) + ' melhor', '2', '2', '18/12, 17:50', '985', '474', '12,9', '143,1',
                                 '1,2', 'Ótimo', 'Médio', 'Fraco']);
    assert.deepEqual(await pagina.$$eval('#tabela th', (th) => th.map((e) => e.textContent)),
                     ['Lugar', 'Medidas', 'Aparelhos', 'Última', 'Download (Mbps)', 'Upload (Mbps)', 'Latência (ms)',
                      'Com carga (ms)', 'Perda (%)', 'Chamada', 'Vídeo', 'Jogo']);

    // The notes: saved once the typing pauses; the server's sentence when not.
    await pagina.fill('#notas', 'Mudar o roteador para o corredor.');
    await espera_texto(pagina, 'notas-estado', 'Guardadas no pendrive, com o histórico.');
    assert.deepEqual(servidor.notas, { notas: 'Mudar o roteador para o corredor.', gravado: true });
    servidor.grava_notas = () => json(507, { erro: 'o pendrive está cheio' });
    await pagina.fill('#notas', 'Mudar o roteador para o corredor, e medir de novo.');
    await espera_texto(pagina, 'notas-estado', 'Não guardou as notas: o pendrive está cheio.');
    servidor.grava_notas = (corpo) => json(200, { notas: corpo.notas, gravado: false });
    await pagina.fill('#notas', 'Mudar o roteador para o corredor.');
    await espera_texto(pagina, 'notas-estado', 'Guardadas só até o servidor desligar: a pasta não aceita gravação.');

    const { texto: paginas, imagens, problemas } = await imprime(pagina, pasta, 'relatorio-largo');
    for (const i of imagens) t.diagnostic(i);
    assert.deepEqual(problemas, []);
    // Every figure of the table whole, as the page shows it (they never
    // wrap); every word of the texts that wrap; each place whole, as the
    // chart writes it on one line.
    const tudo = paginas.join('\n');
    const figuras = await pagina.$$eval('#tabela td:not(.lugar):not([data-rotulo="Última"])', (c) => c.map((e) => e.textContent));
    assert.equal(figuras.length, 13 * 10);
    for (const f of figuras) assert.ok(tudo.includes(f), `${f} no PDF`);
    const textos = await pagina.$$eval('#tabela td, #servidor, #periodo, #extremos, #notas-impressas, #junto',
                                       (c) => c.map((e) => e.textContent));
    for (const p of textos.flatMap((x) => x.split(/\s+/)).filter(Boolean)) assert.ok(tudo.includes(p), `${p} no PDF`);
    for (const l of lugares) assert.ok(tudo.includes(l.slice(0, 40)), `${l} no PDF`);
    assert.ok(paginas.length <= 3, `${paginas.length} páginas`);

    // A few places, one (no best, no worst) and none at all: one page each.
    const todas = servidor.medidas;
    for (const [nome, medidas, esperado, extremos] of [
      ['relatorio-tres-lugares', todas.slice(0, 3), 'Em 18/12/2026, das 17:48 às 17:50: 3 medidas em 3 lugares, ' +
       'de 3 aparelhos.', 'Melhor lugar: Sala de reuniões do terceiro andar, fund (1.968 Mbps) · pior: D-703 (1.668 Mbps), ' +
       'pela última medida de cada um.'],
      ['relatorio-um-lugar', todas.slice(0, 1), 'Em 18/12/2026, às 17:50: 1 medida em 1 lugar, de 1 aparelho.', null],
      ['relatorio-vazio', [], 'Nenhuma medida guardada.', null]]) {
      servidor.medidas = medidas;
      await pagina.reload();
      await pagina.evaluate(() => window.relatorio);
      assert.equal(await texto(pagina, 'periodo'), esperado);
      assert.equal(await pagina.isHidden('#extremos'), extremos === null);
      if (extremos) assert.equal(await texto(pagina, 'extremos'), extremos);
      const papel = await imprime(pagina, pasta, nome);
      assert.deepEqual(papel.problemas, [], nome);
      assert.equal(papel.texto.length, 1, nome);
    }
    assert.deepEqual(erros.filter((e) => !/status of 507/.test(e)), []);
  });

  await t.test('retratos do painel, claro e escuro, largo e de telefone, sem nada cortado', async (t) => {
    const pasta = process.env.KESTROM_ARTEFATOS;
    assert.ok(pasta, 'KESTROM_ARTEFATOS não foi definido');
    mkdirSync(pasta, { recursive: true });
    const serie = Array.from({ length: 60 }, (_, i) => [Math.round((1 + Math.sin(i / 5)) * 9e6), Math.round((1 + Math.cos(i / 7)) * 3e6)]);
    const servidor = new ServidorFalso();
    // The longest texts a phone meets: a virtual adapter's address, a total
    // of "631,6 MB", a four-digit rate, the engine's failure with its address.
    servidor.estado = estado({
      anunciado: true, nomeAnunciado: 'Sala', enderecoAnunciado: '192.168.44.10', noAr: 4000, pedidos: 1873,
      enderecos: [{ ip: '10.0.0.5', cabo: 0, virtual: false }, { ip: '192.168.44.10', cabo: null, virtual: true }],
      eco: ['10.0.0.5', '192.168.44.10'], retransmissor: { enderecos: ['10.0.0.5', '192.168.44.10'], alocacoes: 0 },
      ip: '192.168.44.10', desceu: 500_000_000, subiu: 131_600_000, serie,
      clientes: [{ ip: '192.168.44.109', desceu: 1_900_000_000, subiu: 600_000_000, visto: 12 },
                 { ip: '10.0.0.14', desceu: 445_678_901, subiu: 78_901_234, visto: 3700 }],
    });
    servidor.turn = json(200, { uri: '10.0.0.5:3478', usuario: 'kestrom', senha: '0123456789abcdef0123456789abcdef' });
    const resumo = { download: 1_234_567_890, upload: 948_400_000, latency: 22.8, jitter: 0.42, downLoadedLatency: 43.1,
                     downLoadedJitter: 5.56, upLoadedLatency: 30.2, upLoadedJitter: 2.1, packetLoss: 0.002 };
    const notas = { rtc: { points: 87, classificationName: 'great' }, streaming: { points: 64, classificationName: 'good' },
                    gaming: { points: 33, classificationName: 'average' } };
    const sem_perda = { ...resumo };
    delete sem_perda.packetLoss;
    const falha = 'Connection failed to http://192.168.44.10:8787/__up?bytes=1000000.';
    // [estado, como chega lá, se o retrato fica também nas telas largas]
    const estados = [
      ['pronto', (p) => p.evaluate(([r, n]) => window.motor.termina(r, n), [resumo, notas]), true],
      ['sem-perda', (p) => p.evaluate(([r, n]) => window.motor.termina(r, n), [sem_perda, notas]), false],
      ['parou', async (p) => {
        await p.evaluate((r) => window.motor.resultados(r), sem_perda);
        await p.evaluate((f) => window.motor.erro(f, undefined, false), falha);
      }, false],
    ];
    for (const [largura, esquema] of [[1280, 'light'], [1280, 'dark'], [390, 'light'], [390, 'dark'], [360, 'light'],
                                      [360, 'dark']]) {
      // A phone: its viewport, overlay scrollbars, touch.
      const telefone = largura < 560 ? { isMobile: true, hasTouch: true } : {};
      const { pagina, erros } = await abre(t, navegador, servidor,
                                           { viewport: { width: largura, height: 900 }, colorScheme: esquema, ...telefone });
      await espera_texto(pagina, 'selo-txt', 'No ar há 1 h 6 min');
      for (const [i, [nome, chega, sempre]] of estados.entries()) {
        await pagina.click('#t-medir');
        await pagina.waitForFunction((n) => window.motores?.length === n, i + 1);
        await chega(pagina);
        if (i === 0) {
          for (const d of ['nove', 'd-vazao', 'd-quem', 'd-end', 'd-config']) await pagina.click(`#${d} summary`);
          await pagina.waitForSelector('#codigo', { state: 'visible' });
        }
        await pagina.waitForTimeout(800);
        const caso = `${largura} ${esquema} ${nome}`;
        if (sempre || largura === 360) {
          const arquivo = join(pasta, `painel-${largura}-${esquema === 'light' ? 'claro' : 'escuro'}` +
                                      `${sempre ? '' : '-' + nome}.png`);
          await pagina.screenshot({ path: arquivo, fullPage: true });
          t.diagnostic(arquivo);
        }
        const [largo, visivel] = await pagina.evaluate(() => [document.documentElement.scrollWidth,
                                                               document.documentElement.clientWidth]);
        assert.ok(largo <= visivel && visivel <= largura, `${caso}: a página é mais larga que a tela, ${largo} > ${visivel}`);
        assert.deepEqual(await cortados(pagina), [], caso);
      }
      assert.deepEqual(erros, [], `${largura} ${esquema}`);
    }
  });
});
