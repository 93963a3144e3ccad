// A page as it comes out on paper: Chromium's own print to PDF, the pages
// turned into images by pdftoppm (kept as the test's artefacts), and the text
// read back by pdftotext, with the checks that every page keeps its margins
// clear (nothing runs into the edges, where a printer cuts it) and that
// nothing overflows its box in the print layout.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const DPI = 60;
const A4_MM = [210, 297];
const MARGEM_MM = 14;  // the page's side margins, as the printed page sets them
const BORDA_MM = 8;    // inside them: must stay blank

// The lines of a binary PGM (P5, 8 bits), as pdftoppm writes them.
function le_pgm(caminho) {
  const dados = readFileSync(caminho);
  const cabeca = dados.subarray(0, 64).toString('latin1').match(/^P5\s+(\d+)\s+(\d+)\s+255\s/);
  if (!cabeca) throw new Error(`${caminho} não é um PGM de 8 bits`);
  return { largura: Number(cabeca[1]), altura: Number(cabeca[2]), pixels: dados.subarray(cabeca[0].length) };
}

// The places within BORDA_MM of an edge where the page has ink.
function tinta_na_borda({ largura, altura, pixels }) {
  const borda = Math.round(BORDA_MM / 25.4 * DPI);
  const lados = new Set();
  for (let y = 0; y < altura; y++) {
    for (let x = 0; x < largura; x++) {
      if (pixels[y * largura + x] > 235) continue;
      if (x < borda) lados.add('esquerda');
      if (x >= largura - borda) lados.add('direita');
      if (y < borda) lados.add('topo');
      if (y >= altura - borda) lados.add('pé');
    }
  }
  return [...lados];
}

// Each element of the print layout whose content is wider than its box (a
// chart's own texts are the edges' business).
function transbordos(pagina) {
  return pagina.evaluate(() => [document.documentElement, ...document.querySelectorAll('body *')]
    .filter((el) => !el.closest('svg') && el.getClientRects().length && el.scrollWidth > el.clientWidth + 1 &&
                    el.clientWidth > 0 && getComputedStyle(el).display !== 'inline')
    .map((el) => `${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''} "${el.textContent.trim().slice(0, 50)}" ` +
                 `${el.scrollWidth} > ${el.clientWidth}`));
}

// Prints `pagina` as `nome`.pdf into `pasta`, with a PNG of each page;
// resolves with the pages' text (one string per page), the image paths, and
// the problems found: overflows in the print layout, ink on the edges.
export async function imprime(pagina, pasta, nome) {
  mkdirSync(pasta, { recursive: true });
  const de_antes = (f) => f.startsWith(`${nome}-`) && f.endsWith('.png');
  for (const f of readdirSync(pasta).filter(de_antes)) rmSync(join(pasta, f));
  // The print layout at the width of the page's text: A4 less its margins.
  const tela = pagina.viewportSize();
  const texto_mm = Math.floor((A4_MM[0] - 2 * MARGEM_MM) / 25.4 * 96);
  await pagina.setViewportSize({ width: texto_mm, height: tela.height });
  // Paper has no scrollbar: the layout gets the whole width.
  const barra = await pagina.evaluate(() => window.innerWidth - document.documentElement.clientWidth);
  await pagina.setViewportSize({ width: texto_mm + barra, height: tela.height });
  await pagina.emulateMedia({ media: 'print' });
  const problemas = await transbordos(pagina);
  const pdf = join(pasta, `${nome}.pdf`);
  writeFileSync(pdf, await pagina.pdf({ preferCSSPageSize: true, printBackground: true }));
  await pagina.emulateMedia({ media: null });
  await pagina.setViewportSize(tela);
  const texto = execFileSync('pdftotext', ['-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' }).split('\f').slice(0, -1);
  execFileSync('pdftoppm', ['-r', String(DPI), '-png', pdf, join(pasta, nome)]);
  const imagens = readdirSync(pasta).filter(de_antes).sort()
    .map((f) => join(pasta, f));
  const cinza = mkdtempSync(join(tmpdir(), 'kestrom-papel-'));
  try {
    execFileSync('pdftoppm', ['-r', String(DPI), '-gray', pdf, join(cinza, 'p')]);
    for (const [i, f] of readdirSync(cinza).sort().entries()) {
      const imagem = le_pgm(join(cinza, f));
      const [l, a] = A4_MM.map((mm) => Math.round(mm / 25.4 * DPI));
      if (Math.abs(imagem.largura - l) > 2 || Math.abs(imagem.altura - a) > 2) {
        problemas.push(`página ${i + 1}: ${imagem.largura} × ${imagem.altura} px, não A4`);
      }
      const lados = tinta_na_borda(imagem);
      if (lados.length) problemas.push(`página ${i + 1}: tinta na borda (${lados.join(', ')})`);
    }
  } finally {
    rmSync(cinza, { recursive: true, force: true });
  }
  return { texto, imagens, problemas };
}
