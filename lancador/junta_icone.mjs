// Joins PNG images into one .ico file, each image kept PNG-compressed, in the
// order given (windres numbers them 1, 2, ... in that order).
//
//   node junta_icone.mjs SAIDA.ico IMAGEM.png...
import { readFileSync, renameSync, writeFileSync } from 'node:fs';

const [saida, ...imagens] = process.argv.slice(2);
if (!saida || imagens.length === 0) {
  console.error('uso: node junta_icone.mjs SAIDA.ico IMAGEM.png...');
  process.exit(2);
}
const pngs = imagens.map((arquivo) => readFileSync(arquivo));
const DIRETORIO = 6;
const ENTRADA = 16;
const cabecalho = Buffer.alloc(DIRETORIO + ENTRADA * pngs.length);
cabecalho.writeUInt16LE(0, 0);
cabecalho.writeUInt16LE(1, 2); // an icon, not a cursor
cabecalho.writeUInt16LE(pngs.length, 4);
let deslocamento = cabecalho.length;
pngs.forEach((png, i) => {
  if (png.toString('latin1', 12, 16) !== 'IHDR') {
    console.error(`junta_icone: ${imagens[i]} não é um PNG`);
    process.exit(1);
  }
  const largura = png.readUInt32BE(16);
  const altura = png.readUInt32BE(20);
  const e = DIRETORIO + ENTRADA * i;
  cabecalho.writeUInt8(largura >= 256 ? 0 : largura, e); // 0 stands for 256
  cabecalho.writeUInt8(altura >= 256 ? 0 : altura, e + 1);
  cabecalho.writeUInt8(0, e + 2); // no palette
  cabecalho.writeUInt8(0, e + 3);
  cabecalho.writeUInt16LE(1, e + 4); // planes
  cabecalho.writeUInt16LE(32, e + 6); // bits per pixel
  cabecalho.writeUInt32LE(png.length, e + 8);
  cabecalho.writeUInt32LE(deslocamento, e + 12);
  deslocamento += png.length;
});
writeFileSync(`${saida}.novo`, Buffer.concat([cabecalho, ...pngs]));
renameSync(`${saida}.novo`, saida);
