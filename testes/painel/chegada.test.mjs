// The pure rules of getting a phone to the panel: the place read from a
// page's address, the address a code carries, the places of a poster.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

const { codifica, endereco_do_painel, imagem_do_painel, lugar_do_endereco, lugares_do_cartaz, no_proprio_computador } =
  await import(pathToFileURL(join(process.env.KESTROM_FONTES, 'servidor', 'painel', 'chegada.js')));

// Forty characters, forty-one UTF-16 units.
const QUARENTA = 'Q'.repeat(38) + 'é🏠';
const MAL_CODIFICADO = 'lugar mal codificado no endereço: cada % vem com dois dígitos hexadecimais';
const SEM_UTF8 = 'lugar precisa ser um texto em UTF-8';
const LONGO = 'lugar precisa ser um texto de até 40 caracteres';
const CONTROLE = 'lugar não pode ter quebra de linha, tabulação nem outro caractere de controle';

test('o lugar que vem no endereço da página', () => {
  const casos = [
    ['', null],
    ['?k=1', null],
    ['?lugarx=Sala', null],
    ['?lugar=Quarto%202', { lugar: 'Quarto 2' }],
    ['?lugar=Quarto+2', { lugar: 'Quarto 2' }],
    ['?k=1&lugar=%20%20Sala%20', { lugar: 'Sala' }],
    ['?lugar=Escrit%C3%B3rio', { lugar: 'Escritório' }],
    ['?lugar=', { lugar: '' }],
    ['?lugar', { lugar: '' }],
    ['?lugar=a%26b%3Dc', { lugar: 'a&b=c' }],
    ['?lugar=%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E', { lugar: '<img src=x onerror=alert(1)>' }],
    ['?lugar=%22%27%3E%3C%2Fb%3E', { lugar: '"\'></b>' }],
    ['?lugar=' + codifica(QUARENTA), { lugar: QUARENTA }],
    ['?lugar=' + codifica(QUARENTA + 'x'), { erro: LONGO }],
    ['?lugar=Sala%0Ade%20estar', { erro: CONTROLE }],
    ['?lugar=Sala%00', { erro: CONTROLE }],
    ['?lugar=Sala%7F', { erro: CONTROLE }],
    ['?lugar=Sala%C2%85', { erro: CONTROLE }],
    ['?lugar=Sala%2', { erro: MAL_CODIFICADO }],
    ['?lugar=Sala%ZZ&k=1', { erro: MAL_CODIFICADO }],
    ['?lugar=100%', { erro: MAL_CODIFICADO }],
    ['?lugar=%C3', { erro: SEM_UTF8 }],
    ['?lugar=Sala%E9', { erro: SEM_UTF8 }],
    ['?lugar=%ED%A0%80', { erro: SEM_UTF8 }],
  ];
  for (const [busca, esperado] of casos) assert.deepEqual(lugar_do_endereco(busca), esperado, busca);
});

test('o endereço que o código leva, e a imagem que o servidor desenha dele', () => {
  const casos = [
    [['192.168.0.20', 8787, ''], 'http://192.168.0.20:8787/', '/api/qr-painel.svg'],
    [['10.0.0.5', 8790, 'Quarto 2'], 'http://10.0.0.5:8790/?lugar=Quarto%202', '/api/qr-painel.svg?lugar=Quarto%202'],
    [['10.0.0.5', 8787, 'Escritório'], 'http://10.0.0.5:8787/?lugar=Escrit%C3%B3rio',
     '/api/qr-painel.svg?lugar=Escrit%C3%B3rio'],
    [['10.0.0.5', 8787, "a&b=c?#(1)!*'~_.-"], 'http://10.0.0.5:8787/?lugar=a%26b%3Dc%3F%23%281%29%21%2A%27~_.-',
     '/api/qr-painel.svg?lugar=a%26b%3Dc%3F%23%281%29%21%2A%27~_.-'],
  ];
  for (const [[ip, porta, lugar], endereco, imagem] of casos) {
    assert.equal(endereco_do_painel(ip, porta, lugar), endereco);
    assert.equal(imagem_do_painel(lugar), imagem);
    if (lugar) assert.deepEqual(lugar_do_endereco(new URL(endereco).search), { lugar });
  }
});

test('os lugares de um cartaz', () => {
  const doze = Array.from({ length: 12 }, (_, i) => `Quarto ${i + 1}`);
  const casos = [
    ['', [], []],
    ['Sala\n\n  Quarto 2  \r\nsala\nSALA\nEscritório', ['Sala', 'Quarto 2', 'Escritório'], []],
    [['Área', QUARENTA + 'x', 'Sala\tde estar', 'Cozinha'].join('\n'), ['Área', 'Cozinha'],
     [[QUARENTA + 'x', LONGO], ['Sala\tde estar', CONTROLE]]],
    [[...doze, 'quarto 1', 'Varanda', 'Garagem'].join('\n'), doze,
     [['Varanda', 'cabem 12 lugares na folha'], ['Garagem', 'cabem 12 lugares na folha']]],
  ];
  for (const [texto, lugares, recusados] of casos) {
    assert.deepEqual(lugares_do_cartaz(texto), { lugares, recusados }, JSON.stringify(texto));
  }
});

test('o painel no próprio computador', () => {
  for (const host of ['127.0.0.1', '127.1.2.3', 'localhost', '[::1]']) assert.equal(no_proprio_computador(host), true, host);
  for (const host of ['10.0.0.5', '192.168.0.20', 'painel.teste', '127.0.0.1.nip.io', 'kestrom-sala.local', '']) {
    assert.equal(no_proprio_computador(host), false, host);
  }
});
