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

export function vazao(v) {
  return ausente(v) ? '—' : fmt(v / 1e6, 0) + ' Mbps';
}

// Text for an HTML string: never markup, whatever a client stored.
export const escapa = (t) => String(t).replace(/[&<>"']/g, (c) => '&#' + c.charCodeAt(0) + ';');
