// The panel's number, size and time formats, in Brazilian Portuguese, shared
// by every page of the panel. Pure functions: the page's tests import them in
// Node too.

const FORMATOS = new Map();
export function fmt(v, c = 0) {
  if (!FORMATOS.has(c)) {
    FORMATOS.set(c, new Intl.NumberFormat('pt-BR', { minimumFractionDigits: c, maximumFractionDigits: c }));
  }
  return FORMATOS.get(c).format(v);
}

export function mbps(x) {
  return x * 8 / 1e6;
}

const UNIDADES = ['B', 'kB', 'MB', 'GB', 'TB'];
export function bytes(n) {
  let u = 0;
  while (n >= 1000 && u < UNIDADES.length - 1) {
    n /= 1000;
    u++;
  }
  return fmt(n, u === 0 ? 0 : 1) + ' ' + UNIDADES[u];
}

export function duracao(s) {
  s = Math.floor(s);
  const d = Math.floor(s / 86400), h = Math.floor(s % 86400 / 3600), m = Math.floor(s % 3600 / 60);
  if (d > 0) return d + ' d ' + h + ' h';
  if (h > 0) return h + ' h ' + m + ' min';
  if (m > 0) return m + ' min';
  return s + ' s';
}

export const ausente = (v) => v === undefined || v === null || Number.isNaN(v);

export function ms(v) {
  return ausente(v) ? '—' : fmt(v, 1) + ' ms';
}

// Decimals for a figure in Mbit/s: whole units would make 1,9 read "2"
// (5 % off from the rounding alone). A figure that the rounding carries over
// a threshold (9,96 to "10,0") takes the shorter form of the next one.
export function casasDeMbps(m) {
  for (const [limite, casas] of [[1, 2], [10, 1]]) {
    if (m < limite && Number(m.toFixed(casas)) < limite) return casas;
  }
  return 0;
}

// A figure in Mbit/s, without its unit.
export function numeroMbps(m) {
  return fmt(m, casasDeMbps(m));
}

export function vazao(v) {
  return ausente(v) ? '—' : numeroMbps(v / 1e6) + ' Mbps';
}

// Text for an HTML string: never markup, whatever a client stored.
export const escapa = (t) => String(t).replace(/[&<>"']/g, (c) => '&#' + c.charCodeAt(0) + ';');

// The server's sentence as it comes, after ours; a full stop only when it
// has none.
export const frase = (inicio, texto) => inicio + texto + (/[.!?]$/.test(texto) ? '' : '.');

// Why the server could not keep something on its stick, in its own words
// (its "aviso"), as a sentence of its own; `semMotivo` where it gave none.
export function motivoDoPendrive(j, semMotivo) {
  return typeof j?.aviso === 'string' && j.aviso !== '' ? frase(j.aviso[0].toUpperCase(), j.aviso.slice(1)) : semMotivo;
}
