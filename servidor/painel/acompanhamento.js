// "Acompanhar" in the panel: a watch of the place the device is left in,
// for a chosen time or until "Parar", shown live and at the end, kept in the
// server's history as a record of its own kind; and the watches' rows in
// the history, beside the runs.
//
// Runs on the page's thread. A test may set `window.ritmoDoAcompanhamento`
// (see RITMO_PADRAO) before the page loads, to run a long watch fast.
import { analisa, eventosGuardados, NOME_DO_EVENTO, reduz, textoDoResumo, msTxt } from './analise_do_acompanhamento.js';
import { escapa, fmt } from './formato.js';
import { desenha } from './grafico_do_acompanhamento.js';
import { RITMO_PADRAO, Sonda } from './sonda_do_acompanhamento.js';

const ESTILO = `
.acompanhar { display: inline-flex; gap: 8px; align-items: center; margin-left: 8px; }
.acompanhar select { height: 52px; padding: 0 10px; border: 0; border-radius: 12px; font: inherit; color: var(--txt);
                     background: var(--base); box-shadow: inset 0 0 0 1px var(--line); }
#acompanhamento { margin-top: 16px; padding: 16px 18px; border-radius: 12px; background: var(--recessed); }
#acompanhamento h3 { display: flex; align-items: center; gap: 8px; }
#a-resumo { margin: 8px 0; color: var(--strong); }
#a-grafico { display: block; width: 100%; height: 180px; margin-top: 8px; }
#a-legenda { display: flex; flex-wrap: wrap; gap: 4px 14px; color: var(--subtle); font-size: 12px; }
#a-legenda i { display: inline-block; width: 10px; height: 10px; margin-right: 5px; border-radius: 2px; vertical-align: -1px; }
#a-eventos { margin: 10px 0 0; padding-left: 18px; }
#a-eventos li { margin: 2px 0; }
#h-acomp table { margin-top: 14px; }
@media (max-width: 560px) { .acompanhar { margin: 10px 0 0; } }
`;

const AGORA_S = 2;  // the newest seconds still wait for their packets
const DURACOES = [['300', '5 min'], ['900', '15 min'], ['3600', '1 h'], ['0', 'até parar']];

const $ = (id) => document.getElementById(id);

const relogio = (inicio, t) => new Date(inicio + t * 1000).toLocaleTimeString('pt-BR', { hour: '2-digit', minute: '2-digit',
                                                                                          second: '2-digit' });

function textoDoEvento(e, inicio) {
  const dura = fmt(Math.max(1, Math.round(e.duracao))) + ' s';
  const pico = e.tipo === 'perda' && e.pico !== null ? ' (até ' + fmt(e.pico * 100, 0) + ' % perdido)'
    : e.tipo === 'latencia' ? ' (até ' + msTxt(e.pico) + ')' : e.tipo === 'pagina' ? ': fora das contas' : '';
  return NOME_DO_EVENTO[e.tipo] + ' às ' + relogio(inicio, e.inicio) + ', por ' + dura + pico;
}

// The page gives its place field, its relay credentials, the speed test's
// button, which a watch holds while it runs (the two would measure each
// other), and its CSV field quoting.
export function liga_acompanhamento({ lugar, credenciais, medir, campoCsv }) {
  const estilo = document.createElement('style');
  estilo.textContent = ESTILO;
  document.head.append(estilo);
  const duracao = $('a-duracao'), iniciar = $('a-iniciar'), parar = $('a-parar'), caixa = $('acompanhamento');
  duracao.innerHTML = DURACOES.map(([v, t]) => '<option value="' + v + '">' + t + '</option>').join('');
  duracao.value = '900';
  $('a-legenda').innerHTML = [['--strong', 'latência'], ['--danger', 'perda por segundo; faixa: queda'],
                              ['--marca', 'faixa: perda; ponto: vazão ↑'], ['--brand', 'faixa: latência alta; ponto: vazão ↓'],
                              ['--subtle', 'faixa: sem medir']]
    .map(([c, t]) => '<span><i style="background:var(' + c + ')"></i>' + t + '</span>').join('');
  const publico = (window.acompanhamento = { estado: 'parado' });
  let atual = null;

  function mostra(final) {
    const { sonda } = atual;
    const fim = final ? sonda.fim : Math.max(0, sonda.agora() - AGORA_S);
    const segundos = sonda.segundos.slice(0, Math.floor(fim));
    const analise = analisa({ segundos, lacunas: sonda.lacunasAteAgora(), amostras: sonda.amostras, fim,
                              relay: sonda.relay });
    const { passo, pontos } = reduz(segundos, analise.naPagina);
    const texto = textoDoResumo(analise.resumo, analise.eventos, { inicio: sonda.inicio, parcial: atual.parcial,
                                                                    relay: sonda.relay });
    $('a-resumo').textContent = texto;
    $('a-eventos').innerHTML = analise.eventos.map((e) => '<li>' + escapa(textoDoEvento(e, sonda.inicio)) + '</li>').join('');
    desenha($('a-grafico'), { pontos, passo, eventos: analise.eventos, amostras: sonda.amostras, fim });
    Object.assign(publico, { analise, texto, inicio: sonda.inicio, segundos, lacunas: sonda.lacunasAteAgora(),
                             amostras: sonda.amostras, relay: sonda.relay, pontos, passo, fim });
    return { analise, passo, pontos };
  }

  async function comeca() {
    if (atual || medir.disabled) return;
    const total = Number(duracao.value);
    const ritmo = { ...RITMO_PADRAO, ...(window.ritmoDoAcompanhamento ?? {}) };
    medir.disabled = iniciar.disabled = duracao.disabled = true;
    caixa.hidden = false;
    $('a-guardado').hidden = true;
    $('a-estado').textContent = 'Preparando…';
    const cred = await credenciais();
    const sonda = new Sonda({ cred, ritmo });
    atual = { sonda, parcial: false, lugar: lugar.value.trim() };
    publico.estado = 'medindo';
    await sonda.inicia();
    publico.inicio = sonda.inicio;
    parar.hidden = false;
    $('a-estado').textContent = 'Acompanhando' + (total ? ' por ' + DURACOES.find((d) => d[0] === duracao.value)[1] : ' até parar') +
      '. Deixe o aparelho aqui com a tela acesa: com a tela apagada ou outra página na frente, o navegador segura a medida.';
    atual.quadro = setInterval(() => mostra(false), Math.min(1000, ritmo.segundo));
    if (total) atual.final = setTimeout(() => termina(false), total * ritmo.segundo);
  }

  async function termina(parcial) {
    if (!atual || atual.terminando) return;
    atual.terminando = true;
    atual.parcial = parcial;
    clearTimeout(atual.final);
    clearInterval(atual.quadro);
    parar.hidden = true;
    $('a-estado').textContent = 'Terminando…';
    await atual.sonda.para();
    const { analise, passo, pontos } = mostra(true);
    const s = atual.sonda;
    const corpo = {
      lugar: atual.lugar,
      duracao: Math.round(s.fim * 10) / 10,
      parcial,
      relay: s.relay,
      resumo: analise.resumo,
      eventos: eventosGuardados(analise.eventos),
      passo,
      serie: pontos,
      vazao: s.amostras.map((a) => [Math.round(a.t * 10) / 10, a.down === null ? null : Math.round(a.down),
                                    a.up === null ? null : Math.round(a.up)]),
    };
    publico.corpo = corpo;
    $('a-estado').textContent = parcial ? 'Parado: os números cobrem o que foi medido (parcial).' : 'Pronto.';
    atual = null;
    medir.disabled = iniciar.disabled = duracao.disabled = false;
    await guarda(corpo);
    publico.estado = 'fim';
  }

  async function guarda(corpo) {
    const nota = $('a-guardado');
    try {
      const r = await fetch('/api/acompanhamentos', {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(corpo),
      });
      const j = await r.json();
      publico.resposta = j;
      if (!r.ok) throw new Error(j?.erro ?? String(r.status));
      nota.textContent = j.gravado ? 'Guardado no histórico do servidor.'
                                   : 'Guardado só até o servidor desligar: a pasta dele não aceita gravação.';
    } catch (e) {
      nota.textContent = 'Não entrou no histórico: ' + (e instanceof Error ? e.message : String(e)) + '.';
    }
    nota.hidden = false;
  }

  $('h-acomp-csv').addEventListener('click', () => {
    const url = URL.createObjectURL(new Blob([csv_dos_acompanhamentos(campoCsv)], { type: 'text/csv;charset=utf-8' }));
    const a = Object.assign(document.createElement('a'), { href: url, download: 'acompanhamentos.csv' });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  });
  iniciar.addEventListener('click', comeca);
  parar.addEventListener('click', () => termina(true));
  window.addEventListener('resize', () => atual && mostra(false));
}

// ---- History ----------------------------------------------------------------

let GUARDADOS = [];

const ehAcompanhamento = (m) => m?.tipo === 'acompanhamento';

const quando = (r) => new Date(r.quando).toLocaleString('pt-BR', {
  day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit',
});
const inicioDe = (r) => Date.parse(r.quando) - r.duracao * 1000;

// The history's runs without the watches; the watches go into their own
// table under the runs'.
export function separa_acompanhamentos(medidas) {
  GUARDADOS = medidas.filter(ehAcompanhamento);
  const caixa = $('h-acomp');
  if (caixa) caixa.innerHTML = tabela(GUARDADOS);
  const csv = $('h-acomp-csv');
  if (csv) csv.hidden = GUARDADOS.length === 0;
  return medidas.filter((m) => !ehAcompanhamento(m));
}

const COLUNAS = ['Quando', 'Lugar', 'Aparelho', 'Duração', 'Quedas', 'Perda', 'Latência', 'Resumo'];

function celulas(r) {
  const s = r.resumo;
  return [quando(r), r.lugar ? escapa(r.lugar) : '—', escapa(r.cliente),
    fmt(Math.round(r.duracao / 60)) + ' min' + (r.parcial ? ' <span class="parcial">parcial</span>' : ''),
    String(s.quedas), s.segundosComPerda === null ? 'não medida' : fmt(s.segundosComPerda / Math.max(1, s.segundosDaPerda) * 100, 0) + ' % dos s',
    s.latencia === null ? '—' : msTxt(s.latencia),
    escapa(textoDoResumo(s, r.eventos, { inicio: inicioDe(r), parcial: r.parcial, relay: r.relay }))];
}

function tabela(lista) {
  if (!lista.length) return '';
  return '<h3>Acompanhamentos</h3><table class="acompanhamentos"><thead><tr>' + COLUNAS.map((c) => '<th>' + c + '</th>').join('') +
    '</tr></thead><tbody>' + lista.map((r) => '<tr>' + celulas(r).map((c, i) => '<td data-rotulo="' + COLUNAS[i] + '"' +
      (i === 7 ? ' style="white-space:normal"' : '') + '>' + c + '</td>').join('') + '</tr>').join('') + '</tbody></table>';
}

const CABECA_CSV = ['Quando', 'Lugar', 'Aparelho', 'Duração (s)', 'Parcial', 'Quedas', 'Maior queda (s)',
  'Segundos com perda (%)', 'Perda (%)', 'Latência mediana (ms)', 'Latência 95 % (ms)', 'Jitter (ms)',
  'Vezes de latência alta', 'Sem medir (s)', 'Download (Mbps)', 'Upload (Mbps)', 'Resumo'];

// The watches as a spreadsheet in Portuguese reads them; `campo` quotes a
// field the way the runs' CSV does.
function csv_dos_acompanhamentos(campo) {
  const n = (v, c = 1) => (v === null || v === undefined ? '' : v.toFixed(c).replace('.', ','));
  const linhas = GUARDADOS.map((r) => {
    const s = r.resumo;
    return [new Date(r.quando).toLocaleString('pt-BR'), r.lugar, r.cliente, n(r.duracao), r.parcial ? 'sim' : 'não', s.quedas,
      n(s.maiorQueda), s.segundosComPerda === null ? '' : n(s.segundosComPerda / Math.max(1, s.segundosDaPerda) * 100),
      n(s.perda === null ? null : s.perda * 100, 2), n(s.latencia), n(s.latencia95), n(s.jitter), s.latenciaAlta,
      n(s.semMedir, 0), n(s.download === null ? null : s.download / 1e6), n(s.upload === null ? null : s.upload / 1e6),
      textoDoResumo(s, r.eventos, { inicio: inicioDe(r), parcial: r.parcial, relay: r.relay })];
  });
  return '\uFEFF' + [CABECA_CSV, ...linhas].map((l) => l.map(campo).join(';') + '\r\n').join('');
}
