// From the panel's code and from the printed poster to a filled-in panel on
// a phone, against the real executable: the phone, Chromium in a namespace
// of its own, reaches the server through this one as through a router. The
// camera is zbarimg: it reads the code as the screen shows it, or the
// poster as Chromium prints it (page.pdf, turned into images by pdftoppm),
// and the phone goes to exactly the address it read.
//
// KESTROM_ARTEFATOS is where the PDF and its pages go.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { ServidorDeTeste } from '../apoio/servidor_de_teste.mjs';
import { abre_navegador, ate_no_ar, vigia } from './navegador.mjs';

const ENDERECO = '10.84.0.1';
const PAINEL = `http://${ENDERECO}:8787/`;
// Dots per inch of the pages read back: grey as a screen or a photo shows
// them, pure black and white as the plainest laser printer prints them.
const RESOLUCAO = 200;
const RESOLUCAO_PB = 300;
const MARGEM_MM = 8;    // a band at each edge of the sheet where nothing may be drawn

// What zbarimg reads in an image file, one text per symbol, sorted.
function le_codigos(arquivo) {
  let saida = '';
  try {
    saida = execFileSync('zbarimg', ['-q', '--raw', arquivo], { encoding: 'utf8' });
  } catch (e) {
    if (e.status !== 4) throw e;  // 4: no symbol at all
  }
  return saida.split('\n').filter(Boolean).sort();
}

// A grey page of pdftoppm (binary PGM): its width, height and pixels.
function le_pgm(arquivo) {
  const dados = readFileSync(arquivo);
  const cabecalho = dados.subarray(0, 40).toString('latin1').match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  assert.ok(cabecalho, `${arquivo} não é um PGM de 8 bits`);
  return { largura: Number(cabecalho[1]), altura: Number(cabecalho[2]), pixels: dados.subarray(cabecalho[0].length) };
}

// The ink in the band of `mm` along the page's edges: [x, y] of each dark pixel, the first few.
function tinta_nas_bordas({ largura, altura, pixels }, mm) {
  const faixa = Math.round(mm / 25.4 * RESOLUCAO), achados = [];
  for (let y = 0; y < altura && achados.length < 5; y++) {
    for (let x = 0; x < largura; x++) {
      const borda = y < faixa || y >= altura - faixa || x < faixa || x >= largura - faixa;
      if (borda && pixels[y * largura + x] < 200) {
        achados.push([x, y]);
        break;
      }
    }
  }
  return achados;
}

// What the sheet's layout cuts or pushes past the printable width: each as
// "element "text"". The page must be laid out for print, in a viewport as
// wide as the sheet between its margins.
function cortes_na_folha(pagina) {
  return pagina.evaluate(() => {
    const largura = document.documentElement.clientWidth;
    return [...document.querySelectorAll('.folha *')].filter((el) => {
      const r = el.getBoundingClientRect();
      return r.width > 0 && (r.left < -0.5 || r.right > largura + 0.5 || el.scrollWidth > el.clientWidth + 1);
    }).map((el) => `${el.tagName.toLowerCase()} "${el.textContent.trim().slice(0, 40)}"`);
  });
}

// Places, and how the address of each writes it: letters, digits and "_.-~"
// as they are, every other byte of UTF-8 as %XX, as in the server code.
const QUARENTA = 'Quarto de hóspedes no fim do corredor 12';  // forty characters
const LUGARES = [
  ['Sala', 'Sala'], ['Quarto 2', 'Quarto%202'], ['Escritório', 'Escrit%C3%B3rio'],
  ['Área de serviço', '%C3%81rea%20de%20servi%C3%A7o'], ['Cozinha & copa', 'Cozinha%20%26%20copa'],
  ['Suíte "master"', 'Su%C3%ADte%20%22master%22'], ['<b>Varanda</b>', '%3Cb%3EVaranda%3C%2Fb%3E'],
  ['Garagem', 'Garagem'], ['Quarto das crianças', 'Quarto%20das%20crian%C3%A7as'], ['Lavanderia', 'Lavanderia'],
  ['Sótão_1.a-b~c', 'S%C3%B3t%C3%A3o_1.a-b~c'], [QUARENTA, 'Quarto%20de%20h%C3%B3spedes%20no%20fim%20do%20corredor%2012'],
];

test('do código e do cartaz ao painel do celular', { timeout: 240_000 }, async (t) => {
  const pasta = process.env.KESTROM_ARTEFATOS;
  assert.ok(pasta, 'KESTROM_ARTEFATOS não foi definido');
  mkdirSync(pasta, { recursive: true });
  execFileSync('sysctl', ['-qw', 'net.ipv4.ip_forward=1']);
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('servidor', ENDERECO);
  const celular = rede.hospedeiro('celular', '10.85.0.1');
  const servidor = await ServidorDeTeste.inicia({ host, config: { nome: 'Casa da Ana' } });
  t.after(() => servidor.para());
  const navegador = await abre_navegador(t, { ns: celular.ns });

  async function nova_pagina(t, opcoes = {}) {
    const contexto = await navegador.newContext({ viewport: { width: 390, height: 844 }, ...opcoes });
    t.after(() => contexto.close());
    const pagina = await contexto.newPage();
    return { pagina, erros: vigia(pagina, servidor.origem) };
  }

  // The phone opens what the camera read: the panel, the place filled in
  // (or the field as it was), the test button ready.
  async function abre_o_lido(pagina, erros, endereco, lugar) {
    await ate_no_ar(pagina, endereco, erros, { waitUntil: 'domcontentloaded' });
    assert.equal(pagina.url(), endereco);
    assert.equal(await pagina.inputValue('#t-lugar'), lugar, endereco);
    if (lugar) assert.equal(await pagina.evaluate(() => document.activeElement.id), 't-medir', endereco);
    assert.equal(await pagina.isEnabled('#t-medir'), true);
  }

  await t.test('o código do painel, lido da tela, leva ao painel com o lugar', async (t) => {
    const { pagina, erros } = await nova_pagina(t, { viewport: { width: 1280, height: 900 } });
    await ate_no_ar(pagina, PAINEL, erros, { waitUntil: 'domcontentloaded' });
    await pagina.click('#d-end summary');
    const codigo = pagina.locator('#painel-codigo-img');
    const { pagina: fone, erros: erros_do_fone } = await nova_pagina(t);
    await codigo.waitFor({ state: 'visible' }).catch(async (e) => {
      throw new Error(`${e.message}; no lugar do código: "${await pagina.textContent('#painel-codigo-sem')}"; ` +
                      `a página registrou ${JSON.stringify(erros)}`);
    });
    const casos = [['', '', PAINEL], ['Quarto 2', 'Quarto%202', `${PAINEL}?lugar=Quarto%202`],
                   ['Escritório & "copa"', 'Escrit%C3%B3rio%20%26%20%22copa%22',
                    `${PAINEL}?lugar=Escrit%C3%B3rio%20%26%20%22copa%22`]];
    for (const [i, [lugar, codificado, esperado]] of casos.entries()) {
      if (lugar) {
        // The code drawn for what was typed, once it is on the screen.
        const antes = await codigo.getAttribute('src');
        const resposta = pagina.waitForResponse((r) => r.url().endsWith(`/api/qr-painel.svg?lugar=${codificado}`));
        await pagina.fill('#painel-lugar', lugar);
        assert.equal((await resposta).status(), 200, lugar);
        await pagina.waitForFunction((a) => {
          const img = document.getElementById('painel-codigo-img');
          return img.getAttribute('src') !== a && img.complete && img.naturalWidth > 0;
        }, antes);
      }
      const arquivo = join(pasta, `painel-codigo-${i}.png`);
      await codigo.screenshot({ path: arquivo });
      assert.deepEqual(le_codigos(arquivo), [esperado], lugar);
      await abre_o_lido(fone, erros_do_fone, esperado, lugar);
    }
    await pagina.locator('#d-end').screenshot({ path: join(pasta, 'painel-codigos.png') });
    // The address under the code, for a person to type.
    const svg = await pagina.evaluate(async () => (await fetch('/api/qr-painel.svg?lugar=Quarto%202')).text());
    const escrito = await pagina.evaluate((s) => {
      const doc = new DOMParser().parseFromString(s, 'image/svg+xml');
      return doc.documentElement.textContent.replace(/\s+/g, ' ');
    }, svg);
    assert.ok(escrito.includes(`${PAINEL}?lugar=Quarto%202`), `o texto do SVG: ${JSON.stringify(escrito)}`);
    assert.deepEqual([...erros, ...erros_do_fone], []);
  });

  await t.test('o cartaz impresso: cada código leva ao seu lugar', async (t) => {
    const lugares = LUGARES.map(([l]) => l);
    const digitado = [...lugares.slice(0, 3), 'sala', '', `  ${lugares[3]}  `, ...lugares.slice(4), QUARENTA + 's',
                      'Sala\tde jantar', 'Depósito'].join('\n');
    // 186 mm, the A4 sheet's width inside its margins.
    const { pagina, erros } = await nova_pagina(t, { viewport: { width: 703, height: 900 } });
    const { pagina: fone, erros: erros_do_fone } = await nova_pagina(t);
    // [nome do caso, o que se digita, os lugares na folha]
    for (const [caso, texto, na_folha] of [['sem-lugares', '', []], ['doze-lugares', digitado, LUGARES]]) {
      await pagina.goto(`${servidor.origem}/cartaz`);
      await pagina.waitForFunction(() => document.getElementById('nome').textContent === 'Casa da Ana');
      await pagina.fill('#lugares-txt', texto);
      assert.deepEqual(await pagina.$$eval('#grade b', (b) => b.map((e) => [e.textContent, e.children.length])),
                       na_folha.map(([l]) => [l, 0]), caso);
      if (na_folha.length) {
        assert.equal(await pagina.textContent('#recusados'),
                     `Ficaram de fora: “${QUARENTA}s” (lugar precisa ser um texto de até 40 caracteres); “Sala\tde jantar” ` +
                     '(lugar não pode ter quebra de linha, tabulação nem outro caractere de controle); ' +
                     '“Depósito” (cabem 12 lugares na folha).');
      }
      await pagina.waitForFunction(() => [...document.images].every((i) => i.complete && i.naturalWidth > 0));
      await pagina.emulateMedia({ media: 'print' });
      assert.deepEqual(await cortes_na_folha(pagina), [], caso);
      await pagina.emulateMedia({ media: null });
      const pdf = join(pasta, `cartaz-${caso}.pdf`);
      await pagina.pdf({ path: pdf, preferCSSPageSize: true });
      const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
      assert.match(info, /^Pages:\s+1$/m, caso);
      assert.match(info, /^Page size:.* pts \(A4\)$/m, caso);
      const impresso = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
      for (const frase of ['Casa da Ana', 'Conecte o celular ao Wi-Fi desta casa', 'Aponte a câmera para o código',
                           'Toque em Medir agora', PAINEL, ...na_folha.map(([l]) => l)]) {
        assert.ok(impresso.includes(frase), `${caso}: falta “${frase}” no papel`);
      }
      assert.ok(!impresso.includes('Imprimir'), `${caso}: o que é da tela foi para o papel`);
      // In colour for a person to look at; in grey and in pure black and
      // white, as printers print it, for the camera.
      const base = join(pasta, `cartaz-${caso}`);
      execFileSync('pdftoppm', ['-r', String(RESOLUCAO), '-png', '-singlefile', pdf, base]);
      execFileSync('pdftoppm', ['-r', String(RESOLUCAO), '-gray', '-singlefile', pdf, `${base}-cinza`]);
      execFileSync('pdftoppm', ['-r', String(RESOLUCAO_PB), '-mono', '-singlefile', pdf, `${base}-pb`]);
      t.diagnostic(`${base}.png`);
      assert.deepEqual(tinta_nas_bordas(le_pgm(`${base}-cinza.pgm`), MARGEM_MM), [], `${caso}: tinta na borda da folha`);
      const esperados = [PAINEL, ...na_folha.map(([, c]) => `${PAINEL}?lugar=${c}`)];
      for (const imagem of [`${base}-cinza.pgm`, `${base}-pb.pbm`]) {
        assert.deepEqual(le_codigos(imagem), [...esperados].sort(), imagem);
      }
      // One step from the sheet to a filled-in panel, for every place.
      for (const [i, endereco] of esperados.entries()) {
        await abre_o_lido(fone, erros_do_fone, endereco, i === 0 ? '' : na_folha[i - 1][0]);
      }
    }
    assert.deepEqual([...erros, ...erros_do_fone], []);
  });
});
