// Two hosts on one subnet joined through a user-space delay line in this
// namespace (linha_de_atraso.py): "<prefix>-a" at `a`, "<prefix>-b" at `b`,
// every frame between them delayed by `ms` each way. Checksum and
// segmentation offloads are off on every link, so that each frame the line
// reads is whole, checksum included, and one it can send; no IPv6, whose addresses settling would tell a browser the network
// changed. `aqui`, an address of this namespace on b's side, reaches b
// directly (the test's own requests to a server there). Removed at the end
// of the test `t`. This process must be in a
// network namespace of its own, as for RedeDeTeste.
import { execFileSync, spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const LINHA = join(dirname(fileURLToPath(import.meta.url)), 'linha_de_atraso.py');
const SEM_OFFLOAD = 'tx off tso off gso off gro off';

const sh = (comando) => execFileSync('sh', ['-c', comando], { encoding: 'utf8' });

export async function com_atraso(t, { a, b, aqui, ms }) {
  const prefixo = `ka${process.pid % 100000}`;
  const lados = [['a', a], ['b', b]].map(([nome, endereco], i) => ({ ns: `${prefixo}-${nome}`, link: `v${prefixo}${nome}`, endereco, i }));
  let linha = null;
  const desfaz = () => {
    linha?.kill();
    for (const l of lados) sh(`ip netns del ${l.ns} 2>/dev/null || true`);
  };
  t.after(desfaz);
  process.on('exit', desfaz);
  for (const l of lados) {
    sh(`ip netns add ${l.ns} && ip link add ${l.link} type veth peer name eth0 netns ${l.ns} && ` +
       `ip link set ${l.link} up promisc on && ethtool -K ${l.link} ${SEM_OFFLOAD} >/dev/null && ` +
       `ip netns exec ${l.ns} sh -c 'sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 && ip link set lo up && ip addr add ${l.endereco}/24 dev eth0 && ` +
       `ip link set eth0 up && ethtool -K eth0 ${SEM_OFFLOAD} >/dev/null'`);
  }
  sh(`ip addr add ${aqui}/24 dev ${lados[1].link}`);
  // Real-time scheduling: on a busy machine an ordinary process wakes
  // milliseconds late, and the delay would be the machine's load.
  linha = spawn('chrt', ['--fifo', '10', '/usr/bin/python3', LINHA, lados[0].link, lados[1].link, String(ms)], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((pronta, falha) => {
    linha.stdout.once('data', pronta);
    linha.once('exit', (s) => falha(new Error(`a linha de atraso saiu (${s})`)));
  });
  return { a: lados[0], b: lados[1] };
}
