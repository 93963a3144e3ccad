// The Windows server runtime as the launcher uses it: python313.dll loaded
// by a small host of ours (LoadLibraryExW with 0x1100, Py_Main with the
// launcher's vector), under wine, in a network namespace of this test. The
// package folder and the data folder carry accents and blanks.
//
// Environment (set by CTest): KESTROM_WINE (wine_de_teste.sh),
// KESTROM_WINE_BASE (its folder of prefixes), KESTROM_HOSPEDEIRO (the host
// .exe), KESTROM_DESEMPACOTADA (the folder laid out like the unpack folder),
// KESTROM_FONTES (the sources, for the zeroconf peer).
import assert from 'node:assert/strict';
import { spawn, execFile, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { RedeDeTeste } from '../apoio/rede_de_teste.mjs';
import { atende } from '../apoio/servidor_de_teste.mjs';
import { importa_o_motor, mede } from '../motor/motor.mjs';
import { como_no_navegador } from '../motor/navegador.mjs';

const ABERTURA_MS = 60_000;
const PORTA = 8787;
const ECO = 9000;

// A Linux path as wine's drive Z: names it.
const no_windows = (caminho) => `Z:${caminho.replaceAll('/', '\\')}`;

// The host under wine inside `ns`, with the user's arguments `argumentos`;
// `fim` resolves with its exit status, which is Py_Main's.
function hospeda(ns, pacote, argumentos) {
  const env = { ...process.env, KESTROM_WINE_AQUI: '1' };
  const p = spawn('ip', ['netns', 'exec', ns, process.env.KESTROM_WINE, process.env.KESTROM_WINE_BASE,
                         process.env.KESTROM_HOSPEDEIRO, no_windows(process.env.KESTROM_DESEMPACOTADA),
                         no_windows(pacote), ...argumentos],
                  { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let saida = '';
  p.stdout.on('data', (d) => (saida += d));
  p.stderr.on('data', (d) => (saida += d));
  const fim = new Promise((pronto) => p.on('exit', (status, sinal) => pronto({ status, sinal })));
  return { processo: p, fim, saida: () => saida };
}

async function espera_abrir(servidor, endereco, registro, porta = PORTA) {
  const limite = Date.now() + ABERTURA_MS;
  while (!(await atende(porta, endereco))) {
    if (servidor.processo.exitCode !== null || Date.now() > limite) {
      let log = '';
      try {
        log = readFileSync(registro, 'utf8');
      } catch {}
      throw new Error(`o servidor não abriu a porta:\n${servidor.saida()}\n${log}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}

function zeroconf(interface_, instancia, prazo) {
  return new Promise((pronto) => {
    execFile('/usr/bin/python3', [join(process.env.KESTROM_FONTES, 'testes/rede/par_zeroconf.py'), 'navega',
                                  '--interface', interface_, '--espera', instancia, '--prazo', String(prazo)],
             { timeout: (prazo + 10) * 1000 }, (erro, saida, erros) => pronto({ erro, saida, erros }));
  });
}

// The Unix process that wine runs the host in: the script's child whose
// command line begins with the host's path.
function processo_no_wine(servidor) {
  const filhos = execFileSync('pgrep', ['-P', String(servidor.processo.pid)]).toString().trim().split('\n');
  return Number(filhos.find((pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith(process.env.KESTROM_HOSPEDEIRO)));
}

// The log once it holds `padrao`: the banner comes after the announcement's
// probes, later than the ports.
async function espera_no_registro(registro, padrao) {
  const limite = Date.now() + 20_000;
  for (;;) {
    const texto = readFileSync(registro, 'utf8');
    if (padrao.test(texto) || Date.now() > limite) return texto;
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('python313.dll sob o wine: o servidor inteiro pelo Py_Main', { timeout: 280_000 }, async (t) => {
  const rede = new RedeDeTeste(t);
  const host = rede.hospedeiro('win', '10.61.4.1');
  const base = mkdtempSync(join(tmpdir(), 'kestrom-wine-'));
  t.after(() => rmSync(base, { recursive: true, force: true }));
  const pacote = join(base, 'Pendrive do João');
  const dados = join(pacote, 'dados de configuração');
  mkdirSync(dados, { recursive: true });
  writeFileSync(join(dados, 'servidor.json'), '{"nome": "Sala do João"}\n');
  const registro = join(dados, 'servidor.log');

  const servidor = hospeda(host.ns, pacote, ['--dados', no_windows(dados), '--sem-navegador']);
  t.after(() => servidor.processo.kill('SIGKILL'));
  await espera_abrir(servidor, host.endereco, registro);
  const origem = `http://${host.endereco}:${PORTA}`;

  await t.test('download com os bytes pedidos e Server-Timing', async () => {
    const r = await fetch(`${origem}/__down?bytes=123457`);
    assert.equal(r.status, 200);
    const corpo = Buffer.from(await r.arrayBuffer());
    assert.equal(corpo.length, 123457);
    assert.ok(corpo.every((b) => b === 0));
    assert.match(r.headers.get('server-timing'), /^cfReqDur;dur=\d+\.\d\d$/);
  });

  await t.test('upload', async () => {
    const r = await fetch(`${origem}/__up`, { method: 'POST', body: Buffer.alloc(2_000_000, 7) });
    assert.equal(r.status, 200);
    assert.match(r.headers.get('server-timing'), /^cfReqDur;dur=\d+\.\d\d$/);
  });

  await t.test('estado, e o registro do modo de app na pasta de dados', async () => {
    const estado = await (await fetch(`${origem}/api/estado`)).json();
    assert.equal(estado.servico, 'kestrom');
    assert.equal(estado.config.nome, 'Sala do João');
    const banner = /Kestrom servidor 1\.3\.0: painel e medida em http:\/\/10\.61\.4\.1:8787 /;
    assert.match(await espera_no_registro(registro, banner), banner);
  });

  await t.test('a configuração gravada com CR LF', async () => {
    const r = await fetch(`${origem}/api/config`, {
      method: 'PUT', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ maxMb: 321 }),
    });
    assert.equal(r.status, 200, await r.text());
    const texto = readFileSync(join(dados, 'servidor.json'), 'utf8');
    assert.match(texto, /^\{\r\n  "nome": "Sala do João",\r\n/);
    assert.match(texto, /  "maxMb": 321\r\n\}\r\n$/);
    assert.equal(texto.replaceAll('\r\n', '').includes('\n'), false, JSON.stringify(texto));
  });

  // On loopback, from inside the host: wine 8 binds a datagram socket on an
  // interface address as 0.0.0.0 tied to the device (so that it receives
  // broadcasts, as Windows does), which collides with the echo's loopback
  // socket on the same port; the echo then goes on without that address
  // and says so ("sem eco em 10.61.4.1:9000"). Windows binds the address.
  await t.test('o eco UDP responde', () => {
    const resposta = rede.em(host.ns, `/usr/bin/python3 -c "
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(5)
s.sendto('olá, eco'.encode(), ('127.0.0.1', ${ECO}))
print(s.recv(100).decode())"`);
    assert.equal(resposta.trim(), 'olá, eco');
  });

  await t.test('o motor de medida roda a sequência inteira sem erro', async () => {
    como_no_navegador(origem);
    const Motor = await importa_o_motor(join(process.env.KESTROM_DESEMPACOTADA, 'programa'));
    const sequencia = new Motor({ autoStart: false }).config.measurements.filter((m) => m.type !== 'packetLoss');
    const { resultados, avisos } = await mede(Motor, {
      autoStart: false, logAimApiUrl: null, logMeasurementApiUrl: null,
      downloadApiUrl: `${origem}/__down`, uploadApiUrl: `${origem}/__up`, measurements: sequencia,
    });
    const { download, upload } = resultados.getSummary();
    t.diagnostic(`sob o wine: download ${(download / 1e6).toFixed(0)} Mbit/s, upload ${(upload / 1e6).toFixed(0)} Mbit/s`);
    assert.deepEqual(avisos, []);
    assert.ok(download > 0 && upload > 0);
  });

  await t.test('o anúncio chega ao python-zeroconf de outro namespace', async () => {
    const { saida, erros } = await zeroconf(host.aqui, 'Sala do João', 20);
    const vistos = saida.split('\n').filter(Boolean).map((l) => JSON.parse(l)).filter((e) => e.evento === 'visto');
    assert.ok(vistos.some((e) => JSON.stringify(e).includes('10.61.4.1')), `${saida}\n${erros}\n${readFileSync(registro, 'utf8')}`);
  });

  // A new name reopens the four services on the same ports while a
  // connection accepted on the HTTP port is still open.
  await t.test('um nome novo reabre as portas com uma conexão aberta', async () => {
    const aberta = connect(PORTA, host.endereco);
    await new Promise((pronto) => aberta.on('connect', pronto));
    t.after(() => aberta.destroy());
    const r = await fetch(`${origem}/api/config`, {
      method: 'PUT', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ nome: 'Sala Nova' }),
    });
    assert.equal(r.status, 200, await r.text());
    const reaberto = /portas novas: painel e medida em http:\/\/10\.61\.4\.1:8787 /;
    const log = await espera_no_registro(registro, reaberto);
    assert.match(log, reaberto);
    assert.doesNotMatch(log, /não consegui abrir as portas novas/);
    const estado = await (await fetch(`${origem}/api/estado`)).json();
    assert.equal(estado.config.nome, 'Sala Nova');
  });

  await t.test('uma porta tomada dá o status 3 e o aviso', async () => {
    // The echo's UDP port is the first server's: the second cannot open it.
    const outros = join(pacote, 'outros dados');
    mkdirSync(outros);
    writeFileSync(join(outros, 'servidor.json'), JSON.stringify({ portaHttp: 8788, portaFonte: 8789, turnPorta: 3479 }));
    const segundo = hospeda(host.ns, pacote, ['--dados', no_windows(outros), '--sem-navegador', '--sem-anuncio']);
    const { status } = await segundo.fim;
    const log = readFileSync(join(outros, 'servidor.log'), 'utf8');
    assert.equal(status, 3, `${segundo.saida()}\n${log}`);
    assert.match(log, /Kestrom-Server não abriu: a porta 9000 está em uso por outro programa\./);
  });

  await t.test('uma opção errada dá o status 2', async () => {
    const errado = hospeda(host.ns, pacote, ['--opcao-que-nao-existe']);
    assert.equal((await errado.fim).status, 2, errado.saida());
  });

  // Ctrl+C in the console reaches wine as SIGINT, which it turns into a
  // CTRL_C_EVENT for the console's handlers. Wine's default answer exits
  // with 0 as well, so the proof of the server's own orderly end is its
  // goodbye: the peer sees the instance go at once, not when its records
  // expire minutes later.
  await t.test('Ctrl+C no console encerra com a despedida na rede e o Py_Main devolve 0', async () => {
    const nome = 'Ctrl C no console';
    const outros = join(pacote, 'dados do Ctrl+C');
    mkdirSync(outros);
    writeFileSync(join(outros, 'servidor.json'),
                  JSON.stringify({ nome, portaHttp: 8790, portaEco: 9010, portaFonte: 8791, turnPorta: 3480 }));
    const log = join(outros, 'servidor.log');
    const segundo = hospeda(host.ns, pacote, ['--dados', no_windows(outros), '--sem-navegador']);
    t.after(() => segundo.processo.kill('SIGKILL'));
    await espera_abrir(segundo, host.endereco, log, 8790);
    const par = spawn('/usr/bin/python3', [join(process.env.KESTROM_FONTES, 'testes/rede/par_zeroconf.py'), 'navega',
                                           '--interface', host.aqui, '--espera', nome, '--ate-sumir', '--prazo', '40']);
    t.after(() => par.kill());
    let eventos = '';
    const visto = new Promise((pronto) => par.stdout.on('data', (d) => {
      eventos += d;
      if (eventos.includes('"visto"') && eventos.includes(nome)) pronto();
    }));
    const fim_do_par = new Promise((pronto) => par.on('exit', pronto));
    await Promise.race([visto, fim_do_par]);
    assert.match(eventos, /"visto"/, `${eventos}\n${readFileSync(log, 'utf8')}`);
    process.kill(processo_no_wine(segundo), 'SIGINT');
    const { status } = await segundo.fim;
    assert.equal(status, 0, `${segundo.saida()}\n${readFileSync(log, 'utf8')}`);
    await fim_do_par;
    // Gone within the browse's 40 s: only a goodbye does that.
    const sumiu = eventos.split('\n').filter(Boolean).map((l) => JSON.parse(l)).find((e) => e.evento === 'sumiu');
    assert.ok(sumiu?.nome.startsWith(nome), eventos);
  });

  // A download still running on its connection thread when the server ends.
  await t.test('DELETE /api/servidor encerra e o Py_Main devolve 0', async () => {
    const descida = connect(PORTA, host.endereco);
    await new Promise((pronto) => descida.on('connect', pronto));
    descida.write(`GET /__down?bytes=250000000 HTTP/1.1\r\nHost: ${host.endereco}:${PORTA}\r\n\r\n`);
    descida.pause();
    t.after(() => descida.destroy());
    const r = await fetch(`${origem}/api/servidor`, { method: 'DELETE' });
    assert.equal(r.status, 200);
    const { status } = await servidor.fim;
    assert.equal(status, 0, `${servidor.saida()}\n${readFileSync(registro, 'utf8')}`);
  });
});
