// Stands in for the speed-test engine in the panel's tests, behind the same
// interface the panel uses. It does nothing by itself: the test moves it
// through window.motor (phases, results, failures, the end), and reads what
// the panel gave it from window.motores, one configuration per construction.
export default class MotorRoteirizado {
  constructor(configuracao) {
    const marcas = performance.getEntriesByType('resource').length;
    (window.motores ??= []).push({ configuracao, marcas });
    window.motor = this;
    // As the engine keeps it: its defaults under the panel's keys.
    this.config = { bandwidthPercentile: 0.9, ...configuracao };
    this.isRunning = false;
    this._resumo = {};
    this._notas = {};
    this.onPhaseChange = () => {};
    this.onResultsChange = () => {};
    this.onError = () => {};
    this.onFinish = () => {};
    // The loaded-latency samples of each direction: by default one for each
    // loaded latency of the summary, none for a missing one.
    this._pontos = null;
    const pontos = (lado) => this._pontos?.[lado] ??
      (this._resumo[lado + 'LoadedLatency'] === undefined ? [] : [this._resumo[lado + 'LoadedLatency']]);
    this.results = { getSummary: () => this._resumo, getScores: () => this._notas,
                     getDownLoadedLatencyPoints: () => pontos('down'), getUpLoadedLatencyPoints: () => pontos('up') };
  }

  // Like the engine: every start clears the page's resource timings.
  play() {
    performance.clearResourceTimings();
    this.isRunning = true;
  }

  // The panel's "Parar".
  pause() {
    this.isRunning = false;
    this.pausado = true;
  }

  fase(measurementId, type) {
    this.onPhaseChange({ measurementId, measurement: { type } });
  }

  resultados(resumo) {
    this._resumo = resumo;
    this.onResultsChange({ type: 'latency' });
  }

  // `segue`: whether the engine carries on after this failure (packet loss).
  erro(descricao, status, segue) {
    this.isRunning = segue;
    this.onError(descricao, status);
  }

  // `pontos`: { down, up }, the loaded-latency samples, when the summary's
  // own would not do (the engine's 0 ms for a direction without any).
  termina(resumo, notas, pontos = null) {
    this._resumo = resumo;
    this._notas = notas;
    this._pontos = pontos;
    this.isRunning = false;
    this.onFinish(this.results);
  }
}
