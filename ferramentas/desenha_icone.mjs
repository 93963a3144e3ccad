// Draws the program's icon from its one SVG source at a given side length,
// with rsvg-convert (librsvg2-bin): the one named by $RSVG_CONVERT, else the
// one on PATH.
//
//   node desenha_icone.mjs SVG LADO SAIDA
//
// SVG the source (servidor/icones/icone.svg), LADO the side length in
// pixels, SAIDA the file to write; its ending picks the format:
//   .png   a PNG of LADO x LADO, RGBA (the Windows icon group takes its
//          sizes 16, 20, 24, 32, 48 and 256 this way);
//   .argb  raw 32-bit pixels A, R, G, B in network byte order, row by row
//          from the top, not premultiplied: the pixmap form of the Linux
//          status-notifier item (4 * LADO * LADO bytes).
import { execFileSync } from 'node:child_process';
import { renameSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

function falha(texto) {
  console.error(`desenha_icone: ${texto}`);
  process.exit(1);
}

// The RGBA rows of a non-interlaced 8-bit RGBA PNG, as rsvg-convert writes
// it; anything else is refused rather than guessed at.
function rgba(png) {
  const ASSINATURA = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (png.length < 8 || !png.subarray(0, 8).equals(ASSINATURA)) falha('rsvg-convert não escreveu um PNG');
  let largura = 0;
  let altura = 0;
  const dados = [];
  for (let p = 8; p + 12 <= png.length; ) {
    const tamanho = png.readUInt32BE(p);
    const tipo = png.toString('latin1', p + 4, p + 8);
    const corpo = png.subarray(p + 8, p + 8 + tamanho);
    if (tipo === 'IHDR') {
      largura = corpo.readUInt32BE(0);
      altura = corpo.readUInt32BE(4);
      const [bits, cor, , , entrelace] = corpo.subarray(8, 13);
      if (bits !== 8 || cor !== 6 || entrelace !== 0) falha(`PNG de forma inesperada (bits ${bits}, cor ${cor})`);
    } else if (tipo === 'IDAT') {
      dados.push(corpo);
    } else if (tipo === 'IEND') {
      break;
    }
    p += 12 + tamanho;
  }
  const cru = inflateSync(Buffer.concat(dados));
  const linha = largura * 4;
  if (cru.length !== altura * (linha + 1)) falha('PNG com dados de tamanho errado');
  const saida = Buffer.alloc(altura * linha);
  // The five row filters of PNG, undone in place against the row above.
  for (let y = 0; y < altura; y++) {
    const filtro = cru[y * (linha + 1)];
    const de = y * (linha + 1) + 1;
    for (let x = 0; x < linha; x++) {
      const a = x >= 4 ? saida[y * linha + x - 4] : 0;
      const b = y > 0 ? saida[(y - 1) * linha + x] : 0;
      const c = x >= 4 && y > 0 ? saida[(y - 1) * linha + x - 4] : 0;
      let previsto = 0;
      if (filtro === 1) previsto = a;
      else if (filtro === 2) previsto = b;
      else if (filtro === 3) previsto = (a + b) >> 1;
      else if (filtro === 4) {
        const pa = Math.abs(b - c);
        const pb = Math.abs(a - c);
        const pc = Math.abs(a + b - 2 * c);
        previsto = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      } else if (filtro !== 0) falha(`filtro de PNG desconhecido ${filtro}`);
      saida[y * linha + x] = (cru[de + x] + previsto) & 0xff;
    }
  }
  return { largura, altura, pixels: saida };
}

const [svg, textoDoLado, destino] = process.argv.slice(2);
const lado = Number(textoDoLado);
if (!svg || !destino || !Number.isInteger(lado) || lado < 1 || lado > 1024)
  falha('uso: desenha_icone.mjs SVG LADO SAIDA.png|SAIDA.argb');

let png;
try {
  png = execFileSync(process.env.RSVG_CONVERT || 'rsvg-convert', ['-w', String(lado), '-h', String(lado), '-f', 'png', svg]);
} catch (e) {
  falha(`rsvg-convert falhou: ${e.message}`);
}

let conteudo;
if (destino.endsWith('.png')) {
  conteudo = png;
} else if (destino.endsWith('.argb')) {
  const { largura, altura, pixels } = rgba(png);
  if (largura !== lado || altura !== lado) falha(`rsvg-convert desenhou ${largura}x${altura}, não ${lado}x${lado}`);
  conteudo = Buffer.alloc(pixels.length);
  for (let i = 0; i < pixels.length; i += 4) {
    conteudo[i] = pixels[i + 3];
    conteudo[i + 1] = pixels[i];
    conteudo[i + 2] = pixels[i + 1];
    conteudo[i + 3] = pixels[i + 2];
  }
} else {
  falha(`não sei que formato escrever em ${destino} (.png ou .argb)`);
}
// Written beside and renamed, so that a build never leaves half an image.
writeFileSync(`${destino}.parcial`, conteudo);
renameSync(`${destino}.parcial`, destino);
