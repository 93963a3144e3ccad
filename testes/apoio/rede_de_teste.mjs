// Test hosts for a Node test, the counterpart of rede_de_teste.h: each host
// is a network namespace linked to this process's namespace by a veth pair,
// so that this process (and a browser it starts) reaches the host by a
// private address while nothing leaves the machine.
//
// This process must already be in a network namespace of its own (the CTest
// entry starts it under unshare, with /run/netns private to it, so that even
// a killed test leaves nothing behind); the hosts are removed at the end of
// the test and on every way out of the process.
import { execFileSync } from 'node:child_process';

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

  // Runs a shell command inside a host; returns its output.
  em(ns, comando) {
    return ip('netns', 'exec', ns, 'sh', '-c', comando);
  }

  // Shapes both ends of a host's link with a token bucket of `taxa`
  // (e.g. "200mbit"), deep enough to show latency under load.
  limita(host, taxa) {
    const fila = `root tbf rate ${taxa} burst 32kb latency 40ms`;
    execFileSync('sh', ['-c', `tc qdisc add dev ${host.link} ${fila}`]);
    this.em(host.ns, `tc qdisc add dev eth0 ${fila}`);
  }

  desfaz() {
    process.off('exit', this._desfaz);
    for (const ns of this._namespaces.splice(0).reverse()) {
      try {
        ip('netns', 'del', ns);
      } catch {
        // already gone
      }
    }
  }
}
