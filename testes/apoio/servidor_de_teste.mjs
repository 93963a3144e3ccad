// The real executable for a Node test: a data folder of its own, a free HTTP
// port, no announcement, no browser, and stopped at the end.
// KESTROM_EXECUTAVEL names the executable.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ABERTURA_MS = 10_000;

function porta_livre() {
  return new Promise((pronta, falha) => {
    const s = createServer().on('error', falha);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => pronta(port));
    });
  });
}

function atende(porta) {
  return new Promise((sim) => {
    const c = connect(porta, '127.0.0.1');
    c.on('connect', () => {
      c.destroy();
      sim(true);
    });
    c.on('error', () => sim(false));
  });
}

export class ServidorDeTeste {
  // Resolves once the port answers; rejects with the server's output if it
  // ends or does not open the port in time.
  static async inicia() {
    const executavel = process.env.KESTROM_EXECUTAVEL;
    if (!executavel) throw new Error('KESTROM_EXECUTAVEL não foi definido');
    const porta = await porta_livre();
    const pasta = mkdtempSync(join(tmpdir(), 'kestrom-teste-'));
    writeFileSync(join(pasta, 'servidor.json'), JSON.stringify({ portaHttp: porta }));
    const processo = spawn(executavel, ['--dados', pasta, '--sem-anuncio', '--sem-navegador'], { stdio: ['ignore', 'pipe', 'pipe'] });
    const servidor = new ServidorDeTeste(processo, porta, pasta);
    const limite = Date.now() + ABERTURA_MS;
    while (!(await atende(porta))) {
      if (!servidor.vivo() || Date.now() > limite) {
        servidor.para();
        throw new Error(`o servidor não abriu a porta: ${servidor.erro ?? ''}\n${servidor.saida}`);
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    return servidor;
  }

  constructor(processo, porta, pasta) {
    this.processo = processo;
    this.origem = `http://127.0.0.1:${porta}`;
    this.pasta = pasta;
    this.saida = '';
    this.erro = null;
    processo.on('error', (e) => (this.erro = e));
    processo.stdout.on('data', (d) => (this.saida += d));
    processo.stderr.on('data', (d) => (this.saida += d));
  }

  vivo() {
    return !this.erro && this.processo.exitCode === null && this.processo.signalCode === null;
  }

  para() {
    if (this.vivo()) this.processo.kill('SIGKILL');
    rmSync(this.pasta, { recursive: true, force: true });
  }
}
