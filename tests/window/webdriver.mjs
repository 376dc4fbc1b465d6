// What the scripts that drive the real window through WebKitGTK's WebDriver share: the
// WebDriver's calls, waits for a condition, and the records their peers write as JSON lines.
import { existsSync, readFileSync } from 'node:fs';

export const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// The calls to the WebDriver listening on 127.0.0.1:`porta`: pedir(metodo, caminho, corpo)
// answers the call's value, or throws the WebDriver's error. No call may hold the test forever:
// a window that stopped answering fails the step.
export function webDriver(porta) {
  const driver = `http://127.0.0.1:${porta}`;
  return async function pedir(metodo, caminho, corpo) {
    const resposta = await fetch(driver + caminho, {
      method: metodo,
      headers: { 'Content-Type': 'application/json' },
      body: corpo === undefined ? undefined : JSON.stringify(corpo),
      signal: AbortSignal.timeout(60_000),
    });
    const json = await resposta.json();
    if (!resposta.ok) throw new Error(`${metodo} ${caminho}: ${JSON.stringify(json.value ?? json)}`);
    return json.value;
  };
}

// Asks `condicao` (which may answer a promise) every 100 ms until it answers something true,
// and answers that; throws naming `descricao` when `segundos` passed first.
export async function esperar(descricao, condicao, segundos = 30) {
  const ate = Date.now() + segundos * 1000;
  for (;;) {
    const valor = await condicao();
    if (valor) return valor;
    if (Date.now() > ate) throw new Error(`esperou ${segundos} s: ${descricao}`);
    await pausa(100);
  }
}

// The records written so far to a file of JSON lines, one object per line (none before the file
// exists).
export function linhasJson(arquivo) {
  if (!existsSync(arquivo)) return [];
  return readFileSync(arquivo, 'utf8')
    .split('\n')
    .filter((l) => l.trim())
    .map((l) => JSON.parse(l));
}
