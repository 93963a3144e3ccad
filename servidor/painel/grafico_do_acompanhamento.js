// The chart of a watch: the latency as a line, the loss of each point as
// bars from the foot, the throughput samples as dots, the events as shaded
// bands behind them, and the page's own gaps greyed out.
//
// Runs on the page's thread; draws into the canvas it is given.
import { fmt } from './formato.js';

export const COR_DO_EVENTO = { queda: '--danger', perda: '--marca', latencia: '--brand', pagina: '--subtle' };

// What a custom property resolves to now (a canvas knows no light-dark()).
const sonda = document.createElement('i');
function resolve(nome) {
  sonda.style.color = 'var(' + nome + ')';
  if (!sonda.isConnected) document.body.append(sonda);
  return getComputedStyle(sonda).color;
}

// `pontos`: [t, latency, sent, received] (reduz); `fim`: the watch's length
// so far, in seconds; `amostras`: {t, down, up}.
export function desenha(canvas, { pontos, passo, eventos, amostras, fim }) {
  const r = Math.min(2, window.devicePixelRatio || 1);
  const { width: w, height: h } = canvas.getBoundingClientRect();
  if (w === 0) return;
  canvas.width = Math.round(w * r);
  canvas.height = Math.round(h * r);
  const ctx = canvas.getContext('2d');
  ctx.setTransform(r, 0, 0, r, 0, 0);
  const largura = Math.max(fim, 10);
  const x = (t) => t / largura * w;
  const topo = 14, pe = h - 16;  // room for the scale's labels

  ctx.globalAlpha = 0.16;
  for (const e of eventos) {
    ctx.fillStyle = resolve(COR_DO_EVENTO[e.tipo]);
    ctx.fillRect(x(e.inicio), 0, Math.max(2, x(e.duracao)), pe);
  }
  ctx.globalAlpha = 1;

  // The loss bars take the lower third, 100 % at its top.
  ctx.fillStyle = resolve('--danger');
  const barra = Math.max(1, x(passo) - 1);
  for (const [t, , env, rec] of pontos) {
    if (env > 0 && rec < env) {
      const a = (env - rec) / env * (pe - topo) / 3;
      ctx.fillRect(x(t), pe - Math.max(1, a), barra, Math.max(1, a));
    }
  }

  const lats = pontos.map((p) => p[1]).filter((v) => v !== null).sort((a, b) => a - b);
  const escala = Math.max(10, (lats[Math.floor(lats.length * 0.99)] ?? 10) * 1.2);
  const y = (v) => pe - Math.min(v, escala) / escala * (pe - topo);
  ctx.strokeStyle = resolve('--hairline');
  ctx.fillStyle = resolve('--subtle');
  ctx.font = '11px Inter, system-ui';
  ctx.lineWidth = 1;
  for (const q of [0.5, 1]) {
    ctx.beginPath();
    ctx.moveTo(0, y(escala * q));
    ctx.lineTo(w, y(escala * q));
    ctx.stroke();
    ctx.fillText(fmt(escala * q, escala < 20 ? 1 : 0) + ' ms', 4, y(escala * q) - 3);
  }
  ctx.fillText('0', 4, h - 3);
  const minutos = largura / 60;
  const fimTxt = minutos >= 1 ? fmt(minutos, minutos < 10 ? 1 : 0) + ' min' : fmt(largura) + ' s';
  ctx.textAlign = 'right';
  ctx.fillText(fimTxt, w - 2, h - 3);
  ctx.textAlign = 'left';

  ctx.strokeStyle = resolve('--strong');
  ctx.lineWidth = 1.5;
  ctx.lineJoin = 'round';
  ctx.beginPath();
  let solto = true;
  for (const [t, lat] of pontos) {
    if (lat === null) {
      solto = true;
      continue;
    }
    const px = x(t + passo / 2);
    if (solto) ctx.moveTo(px, y(lat));
    else ctx.lineTo(px, y(lat));
    solto = false;
  }
  ctx.stroke();

  // The samples on a scale of their own, the fastest at the top.
  const maxima = Math.max(1, ...amostras.flatMap((a) => [a.down ?? 0, a.up ?? 0]));
  for (const [lado, nome] of [['down', '--brand'], ['up', '--marca']]) {
    ctx.fillStyle = resolve(nome);
    for (const a of amostras) {
      if (!a[lado]) continue;
      ctx.beginPath();
      ctx.arc(x(a.t), topo + (1 - a[lado] / maxima) * (pe - topo) * 0.6, 4, 0, 2 * Math.PI);
      ctx.fill();
    }
  }
}
