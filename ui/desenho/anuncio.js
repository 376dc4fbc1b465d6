// What a screen reader says without the player moving the focus: two regions that only assistive
// technology sees, one polite and one assertive for errors. The screens' own texts are redrawn
// at every progress event; these carry each change the player must hear once.

import { percentual } from '../formato.js';
import { el } from './elementos.js';

// The last 10 % step announced, per kind of progress ("baixando", "atualizacao"…).
const passos = new Map();

// A region that is given the text it already holds says nothing: the same news twice in a row
// (a second failure with the same message) differs by a trailing no-break space.
function escrever(regiao, texto) {
  regiao.textContent = regiao.textContent === texto ? `${texto}\u00a0` : texto;
}

export function anunciar(texto) {
  escrever(el.anuncio, texto);
}

export function anunciarErro(texto) {
  escrever(el.anuncioErro, texto);
}

// Announces a progress at each 10 % step it reaches (a jump over several steps is heard once, at
// the step reached); `texto` writes the step, a whole percentage.
export function anunciarPasso(tipo, fracao, texto) {
  const passo = Math.floor(percentual(fracao) / 10) * 10;
  if (passo <= (passos.get(tipo) ?? 0)) return;
  passos.set(tipo, passo);
  anunciar(texto(passo));
}

// A new install or update starts its steps again.
export function esquecerPassos() {
  passos.clear();
}
