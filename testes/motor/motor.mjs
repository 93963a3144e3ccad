// The real speed-test engine for a Node test: the very file that the build
// puts in a program folder, and one run of it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

// A page imports the file as a module whatever its name; Node would go by the
// nearest package.json, so the same bytes come as a module from a data: address.
export async function importa_o_motor(programa) {
  const arquivo = readFileSync(join(programa, 'motor', 'speedtest.js'));
  return (await import(`data:text/javascript;base64,${arquivo.toString('base64')}`)).default;
}

// Resolves with the results of a finished run, rejects on the engine's error.
// The engine logs every request; its warnings (failed requests, bodies of the
// wrong size) are kept for the test.
export async function mede(Motor, configuracao) {
  const { log, warn } = console;
  const avisos = [];
  console.log = () => {};
  console.warn = (...a) => avisos.push(a.join(' '));
  try {
    const resultados = await new Promise((pronto, falha) => {
      const motor = new Motor(configuracao);
      motor.onError = (erro, status) => falha(new Error(`o motor parou: ${erro} (status ${status})`));
      motor.onFinish = pronto;
      motor.play();
    });
    return { resultados, avisos };
  } finally {
    Object.assign(console, { log, warn });
  }
}
