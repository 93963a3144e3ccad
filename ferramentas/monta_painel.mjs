// Writes the panel page that the server serves: the source page with the
// integrity digest of the very engine file beside it in the program folder,
// and each icon symbol filled with its drawing from lucide-static, whose
// licence goes with them.
//
//   node monta_painel.mjs PAGINA MOTOR LUCIDE SAIDA
//
// PAGINA the source page, MOTOR the engine file as served, LUCIDE the
// lucide-static package folder, SAIDA the page to write.
import { createHash } from 'node:crypto';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const INTEGRIDADE = '@INTEGRIDADE_DO_MOTOR@';
const LICENCA = '<!--@LICENCA_DOS_ICONES@-->';
const SIMBOLO = /<symbol id="([\w-]+)" data-lucide="([\w-]+)"><\/symbol>/g;

function falha(texto) {
  console.error(`monta_painel: ${texto}`);
  process.exit(1);
}

// The subresource-integrity form that the import map declares.
function integridade(arquivo) {
  return 'sha256-' + createHash('sha256').update(arquivo).digest('base64');
}

// A symbol with the icon file's view box and drawing, without its comments
// and the root's presentation attributes (the page's CSS sets those).
function simbolo(pasta, id, nome) {
  let svg;
  try {
    svg = readFileSync(join(pasta, 'icons', `${nome}.svg`), 'utf8');
  } catch {
    falha(`o ícone ${nome} não está em ${pasta}`);
  }
  const raiz = svg.match(/<svg\b([^>]*)>([\s\S]*)<\/svg>/);
  const caixa = raiz?.[1].match(/viewBox="([^"]+)"/);
  if (!raiz || !caixa) falha(`o ícone ${nome} não é um SVG que se entenda`);
  const desenho = raiz[2].replace(/<!--[\s\S]*?-->/g, '').replace(/\s*\n\s*/g, '').trim();
  return `<symbol id="${id}" viewBox="${caixa[1]}">${desenho}</symbol>`;
}

function monta(pagina, motor, lucide) {
  if (!pagina.includes(INTEGRIDADE)) falha(`a página não tem ${INTEGRIDADE}`);
  if (!pagina.includes(LICENCA)) falha(`a página não tem ${LICENCA}`);
  const versao = JSON.parse(readFileSync(join(lucide, 'package.json'), 'utf8')).version;
  const licenca = readFileSync(join(lucide, 'LICENSE'), 'utf8').trim();
  let simbolos = 0;
  const saida = pagina
    .replace(INTEGRIDADE, integridade(motor))
    .replace(LICENCA, `<!-- Ícones: Lucide, do pacote lucide-static ${versao}.\n\n${licenca}\n-->`)
    .replace(SIMBOLO, (_, id, nome) => (simbolos++, simbolo(lucide, id, nome)));
  if (simbolos === 0) falha('a página não declara nenhum ícone');
  return saida;
}

const [pagina, motor, lucide, destino] = process.argv.slice(2);
if (!destino) falha('uso: monta_painel.mjs PAGINA MOTOR LUCIDE SAIDA');
const texto = monta(readFileSync(pagina, 'utf8'), readFileSync(motor), lucide);
// Written whole under another name first: a server reading the page at each
// request never serves half of it.
const temporario = `${destino}.${process.pid}`;
writeFileSync(temporario, texto);
renameSync(temporario, destino);
