// What the speed-test engine expects of a browser page and Node lacks or does
// otherwise. Each stand-in behaves as a browser does, so that the engine file
// that the panel imports runs here unchanged. Call once, before the engine
// runs; it changes this process's globals for good.
import { PerformanceResourceTiming } from 'node:perf_hooks';

// The longest wait for a timing entry; a Node that never records one makes the
// engine fail on the missing entry instead of hanging.
const ESPERA_PELA_MARCA_MS = 1000;

export function como_no_navegador(origem) {
  // The engine resolves its addresses against the page's address.
  globalThis.window = { location: { origin: origem } };

  // As the panel does: between bandwidth steps the engine clears every timing
  // entry while its parallel latency probe still needs its own. The
  // 10 000-entry buffer that the engine asks for holds a whole run.
  performance.clearResourceTimings = () => {};

  // A browser names the protocol of every entry ("http/1.1"); Node leaves it
  // undefined without TLS, and the engine reads it as text.
  const protocolo = Object.getOwnPropertyDescriptor(PerformanceResourceTiming.prototype, 'nextHopProtocol').get;
  Object.defineProperty(PerformanceResourceTiming.prototype, 'nextHopProtocol', {
    get() {
      return protocolo.call(this) ?? 'http/1.1';
    },
  });

  // In a browser a fetch's timing entry exists once its body has been read,
  // and the engine looks it up at that moment; Node records it a turn of the
  // event loop later. Reading the body also waits for the entry.
  const fetch_do_node = globalThis.fetch;
  globalThis.fetch = async (endereco, opcoes) => {
    const inicio = performance.now();
    const resposta = await fetch_do_node(endereco, opcoes);
    const le_o_corpo = resposta.text.bind(resposta);
    resposta.text = async () => {
      const corpo = await le_o_corpo();
      const limite = performance.now() + ESPERA_PELA_MARCA_MS;
      while (!performance.getEntriesByName(String(endereco)).some((e) => e.startTime >= inicio) &&
             performance.now() < limite) {
        await new Promise(setImmediate);
      }
      return corpo;
    };
    return resposta;
  };
}
