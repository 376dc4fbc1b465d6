// What every flow shares: the close action and the account shown in the footer.

import { definirConta } from '../estado.js';
import { mostrarConta as desenharConta } from '../desenho/topo.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';

export function fecharLauncher() {
  chamar('fechar').catch(() => {});
}

// Asks the launcher to draw the player back when the window is in the background ("vez": the
// game opens by itself; "fora": out of the queue; "sessao": the session ended); the launcher
// does nothing while the window has the focus.
export function avisar(motivo) {
  chamar('avisar', { motivo }).catch(() => {});
}

// The close action, for the buttons that end the launcher.
export const FECHAR = Object.freeze([T.FECHAR, fecharLauncher]);

// Shows the signed-in account's name, or hides the block (null): the crash dialog sends only
// while an account is shown.
export function mostrarConta(nome) {
  definirConta(nome || null);
  desenharConta(nome);
}
