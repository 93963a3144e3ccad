// One run of the real engine from the panel, in a fresh context of the
// browser against a real server, watched the way a network would see it:
// every request the page makes from the click on, and every WebRTC peer the
// engine opens with the candidates it gathers.
import assert from 'node:assert/strict';

import { ate_no_ar, vigia } from './navegador.mjs';

const MEDIDA_MS = 180_000;

// Resolves with what the page published, what it showed, what it asked for
// and the most relay allocations the server reported meanwhile.
// `prepara(contexto)` may set routes before the page opens.
export async function mede_pelo_painel(navegador, servidor, t, { prepara = null } = {}) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 900 } });
  t.after(() => contexto.close());
  await contexto.addInitScript(() => {
    window.rtc = { configuracoes: [], candidatos: [] };
    const Original = window.RTCPeerConnection;
    window.RTCPeerConnection = class extends Original {
      constructor(configuracao, ...resto) {
        super(configuracao, ...resto);
        window.rtc.configuracoes.push(JSON.parse(JSON.stringify(configuracao ?? {})));
        this.addEventListener('icecandidate', ({ candidate: c }) => {
          if (c && c.candidate) window.rtc.candidatos.push({ tipo: c.type, endereco: c.address, protocolo: c.protocol });
        });
      }
    };
  });
  if (prepara) await prepara(contexto);
  const pagina = await contexto.newPage();
  const erros = vigia(pagina, servidor.origem);
  await ate_no_ar(pagina, `${servidor.origem}/`, erros);

  const pedidos = [];
  contexto.on('request', (r) => pedidos.push(r.url()));
  let alocacoes = 0, olhando = true;
  const olha = (async () => {
    while (olhando) {
      const estado = await (await fetch(`${servidor.origem}/api/estado`)).json();
      alocacoes = Math.max(alocacoes, estado.retransmissor.alocacoes);
      await new Promise((r) => setTimeout(r, 200));
    }
  })();
  const inicio = Date.now();
  await pagina.click('#t-medir');
  try {
    await pagina.waitForFunction(() => !document.getElementById('t-medir').disabled, null, { timeout: MEDIDA_MS });
  } finally {
    olhando = false;
    await olha;
  }
  const segundos = (Date.now() - inicio) / 1000;
  const estado = await pagina.textContent('#t-estado');
  assert.equal(estado, 'Pronto.', estado);
  const { painel, rtc } = await pagina.evaluate(() => ({ painel: window.painel, rtc: window.rtc }));
  return { pagina, erros, painel, rtc, pedidos, alocacoes, segundos };
}

// Every request of the run went to the server, and every WebRTC peer was
// told of the server's relay alone and gathered nothing but its address. An
// object URL of the page's own (the panel's code, redrawn when its address
// settles) is read from the page's memory and never reaches a network.
export function so_o_servidor(servidor, { pedidos, rtc }) {
  assert.ok(pedidos.length > 0);
  const fora = (url) => !url.startsWith(`${servidor.origem}/`) && !url.startsWith(`blob:${servidor.origem}/`);
  assert.deepEqual(pedidos.filter(fora), []);
  for (const c of rtc.configuracoes) {
    assert.deepEqual(c.iceServers.map((s) => s.urls), [`turn:${servidor.endereco}:3478?transport=udp`]);
    assert.equal(c.iceTransportPolicy, 'relay');
  }
  assert.deepEqual(rtc.candidatos.filter((c) => c.tipo !== 'relay' || c.endereco !== servidor.endereco), []);
}

export function descreve(t, segundos, resumo) {
  t.diagnostic(`${segundos.toFixed(1)} s; download ${(resumo.download / 1e6).toFixed(0)} Mbit/s, upload ` +
               `${(resumo.upload / 1e6).toFixed(0)} Mbit/s, latência ${resumo.latency.toFixed(2)} ms, perda ${resumo.packetLoss}`);
}

export const mbit = (v) => v.toFixed(1).replace('.', ',');

// The panel's [download, upload] in Mbit/s against iperf3's `verdade` of the
// same link, within `tolerancia`. On a loaded machine the link itself drifts
// (a token bucket whose burst lasts a few milliseconds loses tokens when its
// timer runs late, a delay line waits for the processor): off the truth seen
// before, the panel is held to the truth just after too, which `iperf3()`
// measures again.
export async function confere_com_a_verdade(t, painel, verdade, iperf3, tolerancia) {
  const verdades = [verdade];
  const perto = (v, i) => verdades.some((r) => Math.abs(v / r[i] - 1) <= tolerancia);
  if (!painel.every(perto)) {
    verdades.push(await iperf3());
    t.diagnostic(`iperf3 de novo, logo depois: ${verdades[1].map(mbit).join(' / ')}`);
  }
  for (const [i, sentido] of ['download', 'upload'].entries()) {
    assert.ok(perto(painel[i], i), `${sentido}: o painel achou ${mbit(painel[i])} Mbit/s, o iperf3 ` +
                                   `${verdades.map((r) => mbit(r[i])).join(' e ')} Mbit/s`);
  }
}
