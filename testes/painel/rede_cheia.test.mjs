// When "Com a rede cheia" tells that people feel the delay: the panel's rule,
// taken from the page's own source and run here as it stands there, against
// pairs of idle and loaded latency. The two that the rule by ratio told
// wrong: 0,3 -> 3,6 ms, while every use scored "Ótimo", and 22,8 -> 43,1 ms.
//
// KESTROM_FONTES names the source folder.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { runInNewContext } from 'node:vm';

// A function of the page that reads nothing outside itself, by its name.
function funcao_do_painel(nome) {
  const pagina = readFileSync(join(process.env.KESTROM_FONTES, 'servidor', 'painel.html'), 'utf8');
  const achado = pagina.match(new RegExp(`\\n( *)function ${nome}\\([^)]*\\) \\{\\n[\\s\\S]*?\\n\\1\\}\\n`));
  assert.ok(achado, `a página não tem a função ${nome}`);
  return runInNewContext(`(${achado[0].trim()})`);
}

test('a rede cheia: quando a demora se sente', () => {
  const sentePiora = funcao_do_painel('sentePiora');
  // [parada, pior sob carga (ms), se quem faz videochamada ou joga sente]
  const casos = [
    [0.3, 3.6, false],
    [22.8, 43.1, true],
    [3, 40, true],
    [0.2, 0.5, false],
    [1, 2, false],
    [10, 19.9, false],
    [10, 20, true],
    [0, 10, true],
    [80, 89, false],
    [80, 95, true],
    [10, 0.05, false],
  ];
  for (const [parada, pior, sente] of casos) assert.equal(sentePiora(parada, pior), sente, `${parada} -> ${pior} ms`);
});
