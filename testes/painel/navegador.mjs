// Debian's Chromium, the one on PATH, driven by playwright-core for the
// panel's tests: a fresh profile each time, nothing that phones home, and
// closed at the end of the test.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

const OPCOES = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];

function chromium_no_path() {
  try {
    return execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
  } catch {
    throw new Error('falta o chromium no PATH (ferramentas/dependencias.sh --testes o instala)');
  }
}

// Resolves with the browser; `t` is the node:test context whose end closes it.
// With `ns`, the browser runs inside that network namespace (a host of
// RedeDeTeste): a "phone" of its own address.
export async function abre_navegador(t, { ns = null } = {}) {
  const perfil = mkdtempSync(join(tmpdir(), 'kestrom-chromium-'));
  const opcoes = [...OPCOES, `--user-data-dir=${perfil}`, '--remote-debugging-pipe'];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid?.() === 0) opcoes.push('--no-sandbox');
  let executavel = chromium_no_path();
  const pasta = mkdtempSync(join(tmpdir(), 'kestrom-chromium-ns-'));
  if (ns) {
    const em_ns = join(pasta, 'chromium');
    writeFileSync(em_ns, `#!/bin/sh\nexec ip netns exec '${ns}' '${executavel}' "$@"\n`, { mode: 0o755 });
    executavel = em_ns;
  }
  const navegador = await chromium.launch({ executablePath: executavel, ignoreDefaultArgs: true, args: opcoes });
  t.after(async () => {
    await navegador.close();
    rmSync(perfil, { recursive: true, force: true });
    rmSync(pasta, { recursive: true, force: true });
  });
  return navegador;
}

// What a page throws or logs as an error. The test network has no Internet:
// a resource from outside the page's origin (the web font) fails to load
// there, which says nothing of the page. Nor does a request that Chromium
// drops because the test's own links changed under it (the addresses of a
// new veth settling).
export function vigia(pagina, origem) {
  const erros = [];
  pagina.on('pageerror', (e) => erros.push(`exceção: ${e.message}`));
  pagina.on('console', (m) => {
    if (m.type() !== 'error') return;
    const url = m.location()?.url ?? '';
    if (m.text().startsWith('Failed to load resource') && url && !url.startsWith(origem)) return;
    if (m.text() === 'Failed to load resource: net::ERR_NETWORK_CHANGED') return;
    erros.push(`console: ${m.text()} (${url})`);
  });
  return erros;
}

// Records every look of the panel's badge from now on, [text, class, whether
// the shutdown button is disabled], since the next poll overwrites the
// transient ones; `selos` reads them back.
export async function grava_selo(pagina) {
  await pagina.evaluate(() => {
    window.selos = [];
    const selo = document.getElementById('selo');
    new MutationObserver(() => window.selos.push([document.getElementById('selo-txt').textContent, selo.className,
                                                  document.getElementById('desligar').disabled]))
      .observe(selo, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

// Resolves once the badge has shown `texto`, with the look it had then.
export async function selo_mostrou(pagina, texto, limite = 10_000) {
  const achado = await pagina.waitForFunction((t) => window.selos.find((s) => s[0] === t), texto, { timeout: limite });
  return achado.jsonValue();
}

// Opens `endereco` and resolves once the panel has shown its first state;
// a page that never does fails with what it logged (`erros`, of `vigia`),
// where a refused module or request shows.
export async function ate_no_ar(pagina, endereco, erros, opcoes = {}) {
  await pagina.goto(endereco, opcoes);
  try {
    await pagina.waitForFunction(() => document.getElementById('selo-txt').textContent.startsWith('No ar há'));
  } catch (e) {
    throw new Error(`o painel não mostrou "No ar há" (${e.message}); a página registrou ${JSON.stringify(erros)}`);
  }
}

// A page of a fresh context of `navegador` on the panel at `origem`, once its
// first state has been shown; the context closes at the end of the test `t`.
export async function abre_painel(t, navegador, origem) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
  t.after(() => contexto.close());
  const pagina = await contexto.newPage();
  const erros = vigia(pagina, origem);
  await ate_no_ar(pagina, `${origem}/`, erros);
  return { contexto, pagina, erros };
}
