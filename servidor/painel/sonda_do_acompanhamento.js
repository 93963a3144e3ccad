// The probe of a watch: what the page sends to this server, and nothing
// else, while a device stays in a place. Each second a latency probe (a
// 0-byte download timed by the browser's Resource Timing, less the server's
// own Server-Timing, as the speed-test engine times its own); all along,
// small numbered packets through this server's relay between two peer
// connections of the page, on an unordered channel that never retransmits,
// counted at the receiving end by the second they were sent in; now and
// then a short download and upload sample. It also notes when the page
// itself stopped running as asked (hidden, frozen, its timers held back),
// since then the network is not what was watched.
//
// Time is the watch's own: seconds from its start, each `segundo` ms long
// (1000 in use; a test gives less to run a long watch fast). The network's
// own times (latency, answer limits) stay in real milliseconds.
//
// Runs on the page's one thread; nothing here is shared.

const LIMITE_DA_SONDA_MS = 3000;   // a latency probe left unanswered this long is given up
const TAXA = 20;                   // relay packets a second
const ABERTURA_MS = 5000;          // the relay's connection, at most
const OCUPADO_BYTES = 200_000;     // served in the last 10 s by others: someone is measuring
const FOLGA_S = 1.5;               // waited at the end for the last packets and answers

export const RITMO_PADRAO = { segundo: 1000, amostraPrimeira: 10, amostraCada: 120, amostraDura: 2 };

// The relay through the page's own two peer connections, as the engine's
// loss measure joins them: relay candidates only, UDP only.
async function liga_ao_retransmissor(cred, aoReceber) {
  const ice = {
    iceServers: [{ urls: 'turn:' + cred.uri + '?transport=udp', username: cred.usuario, credential: cred.senha }],
    iceTransportPolicy: 'relay',
  };
  const envia = new RTCPeerConnection(ice), recebe = new RTCPeerConnection(ice);
  const udp = (c) => (c.protocol || c.candidate.split(' ')[2] || '').toLowerCase() === 'udp';
  envia.onicecandidate = (e) => e.candidate && udp(e.candidate) && recebe.addIceCandidate(e.candidate);
  recebe.onicecandidate = (e) => e.candidate && udp(e.candidate) && envia.addIceCandidate(e.candidate);
  const canal = envia.createDataChannel('acompanhamento', { ordered: false, maxRetransmits: 0 });
  recebe.ondatachannel = (e) => (e.channel.onmessage = (m) => aoReceber(m.data));
  const fecha = () => {
    envia.close();
    recebe.close();
  };
  const aberto = new Promise((pronto, falha) => {
    canal.onopen = pronto;
    setTimeout(() => falha(new Error('o retransmissor não respondeu')), ABERTURA_MS);
  });
  try {
    const oferta = await envia.createOffer();
    await envia.setLocalDescription(oferta);
    await recebe.setRemoteDescription(envia.localDescription);
    await recebe.setLocalDescription(await recebe.createAnswer());
    await envia.setRemoteDescription(recebe.localDescription);
    await aberto;
  } catch (e) {
    fecha();
    throw e;
  }
  return { canal, fecha, caiu: () => ['failed', 'closed'].includes(envia.connectionState) || canal.readyState !== 'open' };
}

export class Sonda {
  // `cred`: the relay's address and credentials from /api/turn, or null (no
  // loss measure then). The page reads the fields below as often as it draws.
  constructor({ cred = null, ritmo = {} } = {}) {
    this.ritmo = { ...RITMO_PADRAO, ...ritmo };
    this.cred = cred;
    this.segundos = [];
    this.lacunas = [];
    this.amostras = [];
    this.relay = false;        // the relay carried packets at some point
    this._ativo = false;
    this._pendentes = new Map();
    this._atrasos = new Map();
    this._enviados = 0;
    this._timers = [];
  }

  // Watch time now, in seconds.
  agora() {
    return (performance.now() - this._t0) / this.ritmo.segundo;
  }

  _segundo(k) {
    while (this.segundos.length <= k) this.segundos.push({ env: 0, rec: 0, v0: null, v1: null, esp: 1 });
    return this.segundos[k];
  }

  _vivo(t) {
    const s = this._segundo(Math.floor(t));
    s.v0 = s.v0 === null ? t : Math.min(s.v0, t);
    s.v1 = s.v1 === null ? t : Math.max(s.v1, t);
  }

  async inicia() {
    this._ativo = true;
    this.inicio = Date.now();
    this._t0 = performance.now();
    this._observador = new PerformanceObserver((lista) => {
      for (const e of lista.getEntries()) this._pendentes.get(e.name)?.(e);
    });
    this._observador.observe({ type: 'resource' });
    this._id = Math.random().toString(36).slice(2, 8);
    this._vigiaAPagina();
    this._agenda(0, () => this._latencia(0));
    this._agenda(this.ritmo.amostraPrimeira, () => this._amostra());
    if (this.cred) this._religa();
  }

  _agenda(t, fn) {
    if (!this._ativo) return;
    const espera = this._t0 + t * this.ritmo.segundo - performance.now();
    this._timers.push(setTimeout(fn, Math.max(0, espera)));
  }

  // Ends the probe; resolves once the last answers had their time.
  async para() {
    if (!this._ativo) return;
    this._ativo = false;
    this.fim = this.agora();
    if (this._lacunaAberta !== undefined) this._fechaLacuna(this.fim);
    for (const t of this._timers) clearTimeout(t);
    clearInterval(this._envio);
    clearInterval(this._batida);
    document.removeEventListener('visibilitychange', this._visibilidade);
    await new Promise((r) => setTimeout(r, FOLGA_S * 1000));
    this._relay?.fecha();
    this._observador.disconnect();
    for (const c of this._abortos ?? []) c.abort();
    this.segundos.length = Math.min(this.segundos.length, Math.ceil(this.fim));
  }

  // ---- The page's own gaps ----

  _vigiaAPagina() {
    const quarto = this.ritmo.segundo / 4;
    let ultima = performance.now();
    this._batida = setInterval(() => {
      const agora = performance.now();
      // Four beats missed: the page was held back (frozen, throttled). A
      // sample's own bulk may hold the page that long; twice that, not.
      const limite = this._amostrando ? 2 * this.ritmo.segundo : this.ritmo.segundo;
      if (agora - ultima > limite) this._lacuna((ultima - this._t0) / this.ritmo.segundo, this.agora());
      ultima = agora;
    }, quarto);
    this._visibilidade = () => {
      if (document.visibilityState === 'hidden') this._lacunaAberta ??= this.agora();
      else if (this._lacunaAberta !== undefined) this._fechaLacuna(this.agora());
    };
    document.addEventListener('visibilitychange', this._visibilidade);
    this._visibilidade();
  }

  _fechaLacuna(t) {
    this._lacuna(this._lacunaAberta, t);
    this._lacunaAberta = undefined;
  }

  _lacuna(a, b) {
    const l = this.lacunas, ultima = l[l.length - 1];
    if (ultima && a <= ultima[1]) ultima[1] = Math.max(ultima[1], b);
    else l.push([a, b]);
  }

  lacunasAteAgora() {
    const l = this.lacunas.map((x) => x.slice());
    if (this._lacunaAberta !== undefined) l.push([this._lacunaAberta, this.agora()]);
    return l;
  }

  // ---- Latency ----

  // The engine's own reading: time to first byte less the server's own time.
  async _latencia(k) {
    if (!this._ativo) return;
    this._agenda(k + 1, () => this._latencia(k + 1));
    if (this._lacunaAberta !== undefined) return;
    const url = new URL('/__down?bytes=0&acompanhamento=' + this._id + '-' + k, location.href).href;
    const s = this._segundo(k);
    s.lat = null;
    const controle = new AbortController();
    (this._abortos ??= new Set()).add(controle);
    const limite = setTimeout(() => controle.abort(), LIMITE_DA_SONDA_MS);
    const entrada = new Promise((pronto) => {
      this._pendentes.set(url, pronto);
      setTimeout(() => pronto(performance.getEntriesByName(url).slice(-1)[0] ?? null), LIMITE_DA_SONDA_MS + 500);
    });
    try {
      const r = await fetch(url, { cache: 'no-store', signal: controle.signal });
      const servidor = tempoDoServidor(r.headers.get('server-timing'));
      await r.arrayBuffer();
      const e = await entrada;
      if (!r.ok || !e || !e.requestStart) return;
      const lat = Math.max(0, e.responseStart - e.requestStart - servidor);
      s.lat = lat;
      // The answer vouches for the moment it came back, never for the
      // moment it was asked: TCP may have resent the request after a drop.
      this._vivo((e.responseStart - this._t0) / this.ritmo.segundo);
    } catch {
      // no answer: s.lat stays null
    } finally {
      clearTimeout(limite);
      this._abortos.delete(controle);
      this._pendentes.delete(url);
    }
  }

  // ---- Relay ----

  async _religa() {
    if (!this._ativo) return;
    try {
      this._relay = await liga_ao_retransmissor(this.cred, (d) => this._recebe(d));
    } catch {
      this._relay = null;
      this._agenda(this.agora() + 5, () => this._religa());
      return;
    }
    if (!this._ativo) return this._relay.fecha();
    this.relay = true;
    let devidos = this.agora() * TAXA;
    const passo = this.ritmo.segundo / TAXA;
    clearInterval(this._envio);
    this._envio = setInterval(() => {
      if (this._relay.caiu()) {
        clearInterval(this._envio);
        this._relay.fecha();
        this._relay = null;
        return this._agenda(this.agora() + 1, () => this._religa());
      }
      // Each packet carries the moment it really left: one stamped with the
      // moment it was due, sent late after the page was held up, would
      // vouch for a network that was not there then. What fell due while
      // the page was held up is not made up for.
      const t = this.agora(), alvo = t * TAXA;
      if (alvo - devidos > 2) devidos = alvo - 1;
      const s = this._segundo(Math.floor(t));
      for (; devidos < alvo; devidos++) {
        s.env++;
        s.esp = 1 / TAXA;
        this._relay.canal.send(++this._enviados + ' ' + t.toFixed(4) + ' ' + performance.now().toFixed(3));
      }
    }, passo);
  }

  _recebe(dado) {
    const [, t, quando] = String(dado).split(' ').map(Number);
    if (!Number.isFinite(t) || !this.segundos[Math.floor(t)]) return;
    const k = Math.floor(t), s = this.segundos[k];
    s.rec++;
    this._vivo(t);
    const atrasos = this._atrasos.get(k) ?? [];
    atrasos.push(performance.now() - quando);
    this._atrasos.set(k, atrasos);
    const v = atrasos.slice().sort((a, b) => a - b);
    s.atraso = v[Math.floor(v.length / 2)];
  }

  // ---- Throughput samples ----

  async _amostra() {
    if (!this._ativo) return;
    const t = this.agora();
    let maxMb = 250;
    try {
      const e = await (await fetch('/api/estado', { cache: 'no-store' })).json();
      maxMb = e.config.maxMb;
      // Two measures at once would each measure the other. The last 10 s
      // of the server's series, the running one left out, and never the
      // seconds of this watch's own last sample.
      const janela = Math.min(10, Math.floor((performance.now() - (this._fimDaAmostra ?? -Infinity)) / 1000) - 1);
      const servido = janela > 0 ? e.serie.slice(-1 - janela, -1).reduce((soma, [d, s]) => soma + d + s, 0) : 0;
      if (servido > OCUPADO_BYTES) {
        this.adiadas = (this.adiadas ?? 0) + 1;
        return this._agenda(t + 10, () => this._amostra());
      }
    } catch {
      return this._agenda(t + 10, () => this._amostra());
    }
    const dura = this.ritmo.amostraDura * this.ritmo.segundo;
    const amostra = { t, fim: t, down: null, up: null };
    this.amostras.push(amostra);
    this._amostrando = true;
    try {
      amostra.down = await baixa(dura, Math.min(maxMb * 1e6, 1e8));
      amostra.up = await sobe(dura);
    } catch {
      // what was measured stays
    }
    this._amostrando = false;
    this._fimDaAmostra = performance.now();
    amostra.fim = this.agora();
    this._agenda(amostra.t + this.ritmo.amostraCada, () => this._amostra());
  }
}

function tempoDoServidor(cabecalho) {
  const m = cabecalho?.match(/(?:^|,\s*)cfReq(?:uest)?Dur(?:ation)?;\s*dur=([0-9.]+)/i);
  return m ? Number(m[1]) : 0;
}

// Bits per second over `dura` ms of downloads, leaving the first quarter
// (TCP's start) out.
async function baixa(dura, tamanho) {
  const inicio = performance.now(), fim = inicio + dura, conta = inicio + dura / 4;
  const controle = new AbortController();
  const limite = setTimeout(() => controle.abort(), dura);
  let bytes = 0, ultimo = conta;
  try {
    while (performance.now() < fim) {
      const r = await fetch('/__down?bytes=' + tamanho, { cache: 'no-store', signal: controle.signal });
      const leitor = r.body.getReader();
      for (;;) {
        const { done, value } = await leitor.read();
        if (done) break;
        const agora = performance.now();
        if (agora >= conta) {
          bytes += value.byteLength;
          ultimo = agora;
        }
      }
    }
  } catch {
    // the limit ended the last request
  } finally {
    clearTimeout(limite);
  }
  return ultimo > conta ? bytes * 8 / ((ultimo - conta) / 1000) : null;
}

// A Blob goes up without the page's thread copying it each time.
const MAIOR_ENVIO = 25_600_000;
const CORPOS = new Map();
function corpoDe(tamanho) {
  if (!CORPOS.has(tamanho)) CORPOS.set(tamanho, new Blob([new Uint8Array(tamanho)]));
  return CORPOS.get(tamanho);
}

// Bits per second over `dura` ms of uploads, each four times the last until
// one lasts a quarter of a second; the first is left out.
async function sobe(dura) {
  const fim = performance.now() + dura;
  let tamanho = 1e5, bytes = 0, tempo = 0, primeira = true;
  while (performance.now() < fim) {
    const controle = new AbortController();
    const limite = setTimeout(() => controle.abort(), Math.max(1, fim - performance.now()));
    const t = performance.now();
    try {
      await fetch('/__up', { method: 'POST', body: corpoDe(tamanho), signal: controle.signal, cache: 'no-store' });
    } catch {
      break;  // cut at the limit: not counted
    } finally {
      clearTimeout(limite);
    }
    const d = performance.now() - t;
    if (!primeira) {
      bytes += tamanho;
      tempo += d;
    }
    primeira = false;
    if (d < 250) tamanho = Math.min(tamanho * 4, MAIOR_ENVIO);
  }
  return tempo > 0 ? bytes * 8 / (tempo / 1000) : null;
}
