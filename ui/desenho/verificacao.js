// The dialog that checks the multiplayer's files and repairs them: its text, the list of damaged
// files, the progress bar and its two buttons (the screen's action and "Fechar"/"Cancelar").

import { percentual } from '../formato.js';
import * as T from '../textos.js';
import { desenharBarra, el } from './elementos.js';

// At most this many damaged files are listed; the rest are counted.
const MAIS_LISTADOS = 8;

// Counts the dialog's drawings, so a countdown knows whether its screen still shows.
let desenhos = 0;

function escreverTexto(texto) {
  desenhos += 1;
  el.verificarTexto.setAttribute('aria-live', 'polite');
  el.verificarTexto.textContent = texto;
  el.verificarPrevisao.hidden = true; // a screen that has one shows it after drawing itself
}

function definirAcao(acao) {
  el.verificarAcao.onclick = null;
  if (!acao) {
    el.verificarAcao.hidden = true;
    return;
  }
  const [texto, fazer] = acao;
  el.verificarAcao.textContent = texto;
  el.verificarAcao.setAttribute('aria-label', texto);
  el.verificarAcao.hidden = false;
  el.verificarAcao.disabled = false;
  el.verificarAcao.onclick = () => {
    el.verificarAcao.disabled = true;
    fazer();
  };
}

function desenharProblemas(problemas) {
  if (!problemas || problemas.length === 0) {
    el.verificarProblemas.replaceChildren();
    el.verificarProblemas.hidden = true;
    return;
  }
  const itens = problemas.slice(0, MAIS_LISTADOS).map(({ caminho, motivo }) => {
    const item = document.createElement('li');
    item.textContent = T.problemaDoArquivo(caminho, motivo);
    return item;
  });
  if (problemas.length > MAIS_LISTADOS) {
    const resto = document.createElement('li');
    resto.textContent = T.maisProblemas(problemas.length - MAIS_LISTADOS);
    itens.push(resto);
  }
  el.verificarProblemas.replaceChildren(...itens);
  el.verificarProblemas.hidden = false;
}

export function abrirJanelaVerificar() {
  if (!el.janelaVerificar.open) el.janelaVerificar.showModal();
}

export function fecharJanelaVerificar() {
  if (el.janelaVerificar.open) el.janelaVerificar.close();
}

export function janelaVerificarAberta() {
  return el.janelaVerificar.open;
}

// A new screen of the dialog: the text (announced by its live region), the bar at `fracao` (null
// hides it), the damaged files ({ caminho, motivo } already written for the player), the action
// and the close button's text. The focus goes to the action, else to the close button; while work
// runs ("Cancelar") the dialog itself keeps it, so a screen reader stays inside.
export function telaVerificar({ texto, fracao = null, problemas = null, acao = null, fechar = T.FECHAR, erro = false }) {
  escreverTexto(texto);
  el.verificarTexto.classList.toggle('erro', erro);
  el.verificarProgresso.hidden = fracao === null;
  if (fracao !== null) desenharBarra(el.verificarProgresso, el.verificarBarra, percentual(fracao));
  desenharProblemas(problemas);
  definirAcao(acao);
  el.verificarFechar.textContent = fechar;
  el.verificarFechar.setAttribute('aria-label', fechar);
  if (acao) el.verificarAcao.focus();
  else el.verificarFechar.focus();
}

// Progress of the work under way: text and bar only, the focus left where it is.
export function progressoVerificar(texto, fracao) {
  escreverTexto(texto);
  el.verificarProgresso.hidden = false;
  desenharBarra(el.verificarProgresso, el.verificarBarra, percentual(fracao));
}

// Where the repair's download is drawn, for its countdown and its pace (fluxos/transferencia.js):
// the next second of a countdown is written without being announced (the text is a live region,
// which the next drawing turns on again), the pace goes under the text.
export const VERIFICAR = Object.freeze({
  telas: () => desenhos,
  reescrever(tela, texto) {
    if (tela !== desenhos) return false;
    el.verificarTexto.setAttribute('aria-live', 'off');
    el.verificarTexto.textContent = texto;
    return true;
  },
  mostrarRitmo(texto) {
    el.verificarPrevisao.textContent = texto ?? '';
    el.verificarPrevisao.hidden = !texto;
  },
});

// Wires the close button and the close icon; `aoFechar` runs whenever the dialog closes (a
// button, Escape), then the focus goes back to the report button.
export function ligarJanelaVerificar(aoFechar) {
  el.verificarFechar.addEventListener('click', fecharJanelaVerificar);
  el.verificarX.addEventListener('click', fecharJanelaVerificar);
  el.janelaVerificar.addEventListener('close', () => {
    aoFechar();
    el.ajustes.focus();
  });
}
