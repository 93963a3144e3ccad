// How a phone gets to the panel: the panel's own address with a place in it,
// the place read back from a page's address, the places of a poster. Pure
// functions: the page's tests import them in Node too.

export const MAX_LUGAR = 40;
export const MAX_LUGARES_NO_CARTAZ = 12;

// Shown where a code would be when the computer has no address a phone could open.
export const SEM_ENDERECO = 'Sem código para o celular: este computador não está em rede nenhuma agora. ' +
  'Ligue-o ao Wi-Fi ou ao cabo da casa, e o código aparece aqui.';

const CONTROLE = /[\u0000-\u001f\u007f-\u009f]/;

// A place as the server takes it, in the server's words: trimmed, at most
// 40 characters, no control characters. Gives { lugar } or { erro }.
export function confere_lugar(texto) {
  const lugar = String(texto).trim();
  if (CONTROLE.test(lugar)) return { erro: 'lugar não pode ter quebra de linha, tabulação nem outro caractere de controle' };
  if ([...lugar].length > MAX_LUGAR) return { erro: `lugar precisa ser um texto de até ${MAX_LUGAR} caracteres` };
  return { lugar };
}

// The "lugar" of a page's query string ("?a=b&lugar=..."): null when there
// is none, else confere_lugar of its value, or { erro } when its
// percent-encoding is broken. A "+" is a blank, as forms write it.
export function lugar_do_endereco(busca) {
  const campo = String(busca).replace(/^\?/, '').split('&').find((c) => c.split('=')[0] === 'lugar');
  if (campo === undefined) return null;
  const valor = campo.slice('lugar='.length).replace(/\+/g, ' ');
  if (/%(?![0-9a-fA-F]{2})/.test(valor)) return { erro: 'lugar mal codificado no endereço: cada % vem com dois dígitos hexadecimais' };
  try {
    return confere_lugar(decodeURIComponent(valor));
  } catch {
    return { erro: 'lugar precisa ser um texto em UTF-8' };
  }
}

// Percent-encoding as the server code writes its name: letters, digits and
// "_.-~" as they are, every other UTF-8 byte as %XX.
export const codifica = (texto) =>
  encodeURIComponent(texto).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());

const com_lugar = (lugar) => (lugar ? '?lugar=' + codifica(lugar) : '');

// The address a phone opens: the panel's root, with the place when given.
export const endereco_do_painel = (ip, porta, lugar = '') => 'http://' + ip + ':' + porta + '/' + com_lugar(lugar);

// The server's image of that address.
export const imagem_do_painel = (lugar = '') => '/api/qr-painel.svg' + com_lugar(lugar);

// The places typed for a poster, one a line: the blank lines dropped, a
// place typed twice (in any case) kept once, in the order typed. Gives
// { lugares, recusados: [[texto, motivo], ...] }; past the 12 that fit on
// the sheet, each is refused.
export function lugares_do_cartaz(texto) {
  const lugares = [], recusados = [], vistos = new Set();
  for (const linha of String(texto).split(/\r?\n/)) {
    const { lugar, erro } = confere_lugar(linha);
    if (erro) {
      recusados.push([linha.trim(), erro]);
      continue;
    }
    const chave = lugar.toLocaleLowerCase('pt-BR');
    if (!lugar || vistos.has(chave)) continue;
    vistos.add(chave);
    if (lugares.length === MAX_LUGARES_NO_CARTAZ) recusados.push([lugar, `cabem ${MAX_LUGARES_NO_CARTAZ} lugares na folha`]);
    else lugares.push(lugar);
  }
  return { lugares, recusados };
}

// The panel opened on the server's own computer: the address its start
// opens, or any loopback name for it.
export const no_proprio_computador = (host) =>
  host === 'localhost' || host === '[::1]' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
