// Test hosts for a Node test, the counterpart of rede_de_teste.h: each host
// is a network namespace linked to this process's namespace by a veth pair,
// so that this process (and a browser it starts) reaches the host by a
// private address while nothing leaves the machine.
//
// This process must already be in a network namespace of its own (the CTest
// entry starts it under unshare, with /run/netns private to it, so that even
// a killed test leaves nothing behind); the hosts are removed at the end of
// the test and on every way out of the process.
import { execFileSync, spawn } from 'node:child_process';

function ip(...argumentos) {
  return execFileSync('ip', argumentos, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// A namespace made for the test holds nothing but loopback and the links
// that this helper added; the machine's own holds its real adapters.
function em_namespace_proprio() {
  return ip('-o', 'link', 'show').split('\n').filter(Boolean)
    .every((linha) => / lo:|^\d+: vkp/.test(linha));
}

let contador = 0;

export class RedeDeTeste {
  // `t` is the node:test context whose end removes the hosts.
  constructor(t) {
    if (process.getuid?.() !== 0) throw new Error('precisa de root para criar namespaces de rede');
    if (!em_namespace_proprio()) {
      throw new Error('rode o teste num namespace de rede próprio (o ctest o faz com unshare --net)');
    }
    this._prefixo = `kp${process.pid % 100000}x${contador++}`;
    this._namespaces = [];
    this._links = [];
    this._processos = [];
    this._desfaz = () => this.desfaz();
    process.on('exit', this._desfaz);
    t.after(this._desfaz);
    ip('link', 'set', 'lo', 'up');
  }

  // A host "<prefix>-<nome>" on a /24 of its own: `endereco` there, the .2 of
  // the same /24 on this side, and a default route back here so that the
  // host has an outgoing address (nothing routes on from here).
  hospedeiro(nome, endereco) {
    const ns = `${this._prefixo}-${nome}`;
    const aqui = endereco.replace(/\.\d+$/, '.2');
    const link = `v${this._prefixo}l${this._links.length}`;
    ip('netns', 'add', ns);
    this._namespaces.push(ns);
    ip('link', 'add', link, 'type', 'veth', 'peer', 'name', 'eth0', 'netns', ns);
    this._links.push(link);
    ip('addr', 'add', `${aqui}/24`, 'dev', link);
    ip('link', 'set', link, 'up');
    this.em(ns, `ip link set lo up && ip addr add ${endereco}/24 dev eth0 && ip link set eth0 up && ` +
                `ip route add default via ${aqui}`);
    return { ns, link, endereco, aqui };
  }

  // A host as `hospedeiro` makes it, but `ida_e_volta_ms` away: its link
  // passes through a middle namespace where the delay line
  // (KESTROM_LINHA_DE_ATRASO) holds every frame for half of that each way.
  // `limita` shapes its two ends as for any host.
  hospedeiro_distante(nome, endereco, ida_e_volta_ms) {
    const linha = process.env.KESTROM_LINHA_DE_ATRASO;
    if (!linha) throw new Error('falta KESTROM_LINHA_DE_ATRASO, a linha de atraso que o build faz');
    const ns = `${this._prefixo}-${nome}`, meio = `${ns}-meio`;
    const aqui = endereco.replace(/\.\d+$/, '.2');
    const link = `v${this._prefixo}l${this._links.length}`;
    for (const n of [ns, meio]) {
      ip('netns', 'add', n);
      this._namespaces.push(n);
    }
    ip('link', 'add', link, 'type', 'veth', 'peer', 'name', 'm0', 'netns', meio);
    this._links.push(link);
    this.em(meio, `ip link add m1 type veth peer name eth0 netns ${ns} && ip link set m0 up && ip link set m1 up`);
    ip('addr', 'add', `${aqui}/24`, 'dev', link);
    ip('link', 'set', link, 'up');
    this.em(ns, `ip link set lo up && ip addr add ${endereco}/24 dev eth0 && ip link set eth0 up && ` +
                `ip route add default via ${aqui}`);
    const processo = spawn('ip', ['netns', 'exec', meio, linha, 'm0', 'm1', String(ida_e_volta_ms / 2), '3600'],
                           { stdio: ['ignore', 'ignore', 'inherit'] });
    this._processos.push(processo);
    return { ns, link, endereco, aqui };
  }

  // Runs a shell command inside a host; returns its output.
  em(ns, comando) {
    return ip('netns', 'exec', ns, 'sh', '-c', comando);
  }

  // Shapes both ends of a host's link with a token bucket of `taxa`
  // (e.g. "200mbit") and a burst of `rajada`, deep enough to show latency
  // under load; a later call replaces the shape.
  limita(host, taxa, rajada = '32kb') {
    const fila = `root tbf rate ${taxa} burst ${rajada} latency 40ms`;
    execFileSync('sh', ['-c', `tc qdisc replace dev ${host.link} ${fila}`]);
    this.em(host.ns, `tc qdisc replace dev eth0 ${fila}`);
  }

  // The goodput in Mbit/s that iperf3 finds between this side and a host over
  // one TCP stream, the host sending when `desce` (the download of a client
  // here); the first second, TCP's start, is left out.
  async iperf3(host, { desce = false, segundos = 4 } = {}) {
    const servidor = spawn('ip', ['netns', 'exec', host.ns, 'iperf3', '--server', '--one-off', '--bind', host.endereco],
                           { stdio: ['ignore', 'ignore', 'pipe'] });
    let erro = '';
    servidor.stderr.on('data', (d) => (erro += d));
    const fim = new Promise((pronto) => servidor.on('close', pronto));
    try {
      const limite = Date.now() + 10_000;
      while (!this.em(host.ns, 'ss -Hltn sport = :5201').trim()) {
        if (servidor.exitCode !== null || Date.now() > limite) throw new Error(`o iperf3 não abriu a porta: ${erro}`);
        await new Promise((r) => setTimeout(r, 20));
      }
      const saida = execFileSync('iperf3', ['--client', host.endereco, '--time', String(segundos + 1), '--omit', '1',
                                            '--json', ...(desce ? ['--reverse'] : [])], { encoding: 'utf8' });
      return JSON.parse(saida).end.sum_received.bits_per_second / 1e6;
    } finally {
      servidor.kill();
      await fim;
    }
  }

  desfaz() {
    process.off('exit', this._desfaz);
    for (const p of this._processos.splice(0)) p.kill();
    for (const ns of this._namespaces.splice(0).reverse()) {
      try {
        ip('netns', 'del', ns);
      } catch {
        // already gone
      }
    }
  }
}
