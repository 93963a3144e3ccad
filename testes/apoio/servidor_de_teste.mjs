// The real executable for a Node test: a data folder of its own, a free HTTP
// port, no announcement, no browser, and stopped at the end.
// KESTROM_EXECUTAVEL names the executable.
//
// Options of `inicia`:
// - `host`: a host of RedeDeTeste; the server runs in its namespace, on the
//   default ports, and is reached at the host's address. May announce itself
//   (`anuncia`), since whatever it multicasts stays in that namespace.
// - `config`: members written into servidor.json before the start.
// - `programa`: called with a copy of the program folder before the start,
//   to change what this server serves; the executable is then copied too,
//   since the server finds that folder beside itself.
import { spawn } from 'node:child_process';
import { copyFileSync, cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { connect, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';

const ABERTURA_MS = 10_000;
const PORTA_PADRAO = 8787;

function porta_livre() {
  return new Promise((pronta, falha) => {
    const s = createServer().on('error', falha);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => pronta(port));
    });
  });
}

export function atende(porta, endereco = '127.0.0.1') {
  return new Promise((sim) => {
    const c = connect(porta, endereco);
    c.on('connect', () => {
      c.destroy();
      sim(true);
    });
    c.on('error', () => sim(false));
  });
}

// A package folder with a copy of the executable and of its program folder.
function pacote_alterado(executavel, pasta, altera) {
  const destino = join(pasta, 'pacote');
  mkdirSync(destino);
  const copia = join(destino, basename(executavel));
  copyFileSync(executavel, copia);
  cpSync(join(dirname(executavel), 'programa'), join(destino, 'programa'), { recursive: true });
  altera(join(destino, 'programa'));
  return copia;
}

export class ServidorDeTeste {
  // Resolves once the port answers; rejects with the server's output if it
  // ends or does not open the port in time.
  static async inicia({ host = null, anuncia = false, config = {}, programa = null } = {}) {
    let executavel = process.env.KESTROM_EXECUTAVEL;
    if (!executavel) throw new Error('KESTROM_EXECUTAVEL não foi definido');
    const endereco = host ? host.endereco : '127.0.0.1';
    const porta = config.portaHttp ?? (host ? PORTA_PADRAO : await porta_livre());
    const pasta = mkdtempSync(join(tmpdir(), 'kestrom-teste-'));
    writeFileSync(join(pasta, 'servidor.json'), JSON.stringify({ ...config, portaHttp: porta }));
    if (programa) executavel = pacote_alterado(executavel, pasta, programa);
    const argumentos = ['--dados', pasta, '--sem-navegador'];
    if (!(host && anuncia)) argumentos.push('--sem-anuncio');
    const [comando, ...resto] = host ? ['ip', 'netns', 'exec', host.ns, executavel] : [executavel];
    const processo = spawn(comando, [...resto, ...argumentos], { stdio: ['ignore', 'pipe', 'pipe'] });
    const servidor = new ServidorDeTeste(processo, endereco, porta, pasta);
    const limite = Date.now() + ABERTURA_MS;
    while (!(await atende(porta, endereco))) {
      if (!servidor.vivo() || Date.now() > limite) {
        await servidor.para();
        throw new Error(`o servidor não abriu a porta: ${servidor.erro ?? ''}\n${servidor.saida}`);
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    return servidor;
  }

  constructor(processo, endereco, porta, pasta) {
    this.processo = processo;
    this.endereco = endereco;
    this.porta = porta;
    this.origem = `http://${endereco}:${porta}`;
    this.pasta = pasta;
    this.saida = '';
    this.erro = null;
    this.fim = new Promise((fim) => {
      processo.on('exit', (status, sinal) => fim({ status, sinal }));
      processo.on('error', (e) => fim({ erro: (this.erro = e) }));
    });
    processo.stdout.on('data', (d) => (this.saida += d));
    processo.stderr.on('data', (d) => (this.saida += d));
  }

  vivo() {
    return !this.erro && this.processo.exitCode === null && this.processo.signalCode === null;
  }

  // Resolves once the process is gone, so that the next server can take
  // its ports.
  async para() {
    if (this.vivo()) this.processo.kill('SIGKILL');
    await this.fim;
    rmSync(this.pasta, { recursive: true, force: true });
  }
}
