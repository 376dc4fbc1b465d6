// The action column: the message, the spinner, the progress bar, the two buttons and, under
// them, an occasional third action as a link. Every screen of the column is drawn by one of
// `perguntar`, `ocupado` and `progresso`.
//
// An action is a pair [text, handler]; null hides the button.

import { percentual } from '../formato.js';
import { anunciar, anunciarErro } from './anuncio.js';
import { desenharBarra, el } from './elementos.js';

// Each action button remembers which action it carries, so that a handler that finishes after
// the button was given a new action does not re-enable the new one behind its back.
const vezDoBotao = new WeakMap();

// Counts the screens drawn, so that a flow can tell whether its screen is still the one shown.
export let telasDesenhadas = 0;

// Sets a button to an action, or hides it when there is none. A click disables the button
// until the handler has finished, whether it succeeded or failed.
function definirBotao(botao, acao) {
  const vez = (vezDoBotao.get(botao) ?? 0) + 1;
  vezDoBotao.set(botao, vez);
  botao.onclick = null;
  if (!acao) {
    botao.hidden = true;
    return;
  }
  const [texto, fazer] = acao;
  botao.textContent = texto;
  // the look writes it in capitals; some engines would give the capitals as its name
  botao.setAttribute('aria-label', texto);
  botao.hidden = false;
  botao.disabled = false;
  botao.onclick = async () => {
    botao.disabled = true;
    try {
      await fazer();
    } catch {
      // every flow draws its own failures; a stray rejection must not leave the button dead
    } finally {
      if (vezDoBotao.get(botao) === vez) botao.disabled = false;
    }
  };
}

function escreverMensagem(texto, erro) {
  telasDesenhadas += 1;
  el.mensagem.textContent = texto;
  el.mensagem.classList.toggle('erro', erro);
  el.previsao.hidden = true; // a screen that has one shows it after drawing itself
}

// The line under the message of the screen just drawn (a download's pace and time left, the wait
// estimate in line); null hides it.
export function mostrarPrevisao(texto) {
  el.previsao.textContent = texto ?? '';
  el.previsao.hidden = !texto;
}

// Writes the message of screen number `tela` (telasDesenhadas when it was drawn) again, only while
// that screen is still the one shown: the next second of a countdown. Nothing is announced.
// Answers whether it was still shown.
export function reescreverMensagem(tela, texto) {
  if (tela !== telasDesenhadas) return false;
  el.mensagem.textContent = texto;
  return true;
}

// A button that hid or went disabled under the focus leaves it nowhere: it goes to the column's
// button still shown, else it waits on the message, so the keyboard goes on from the action
// column. A focus the player has put elsewhere (a tab, the news, the dialog) stays where it is.
function recuperarFoco() {
  const ativo = document.activeElement;
  const perdido =
    !ativo || ativo === document.body || ativo === el.mensagem || ativo.disabled || ativo.closest('[hidden]') !== null;
  if (!perdido || el.janelaCrash.open || el.janelaVerificar.open) return; // a dialog keeps its own focus
  if (!el.secundario.hidden) el.secundario.focus();
  else el.mensagem.focus();
}

// A question: a message with up to two buttons, and a third action under them when one is given;
// the focus goes to the first button shown. The message is announced, assertively when it is an
// error.
export function perguntar(texto, primaria, secundaria, erro = false, extra = null) {
  escreverMensagem(texto, erro);
  if (erro) anunciarErro(texto);
  else anunciar(texto);
  el.girando.hidden = true;
  el.progresso.hidden = true;
  definirBotao(el.primario, primaria);
  definirBotao(el.secundario, secundaria);
  definirBotao(el.terciario, extra);
  if (primaria) el.primario.focus();
  else if (secundaria) el.secundario.focus();
  else el.mensagem.focus();
}

// Work under way: message, spinner and at most a secondary button (usually "Cancelar"). The
// announcement is the message unless another is given (null: nothing new to hear).
export function ocupado(texto, secundaria, anuncio = texto) {
  escreverMensagem(texto, false);
  if (anuncio) anunciar(anuncio);
  el.girando.hidden = false;
  el.progresso.hidden = true;
  definirBotao(el.primario, null);
  definirBotao(el.secundario, secundaria);
  definirBotao(el.terciario, null);
  recuperarFoco();
}

// Work with a known share done (a fraction from 0 to 1). The secondary button is left as it is
// when the argument is omitted (undefined), hidden when it is null, and set otherwise. Only the
// first drawing of a progress screen is announced: the flows announce the steps worth hearing.
export function progresso(texto, fracao, secundaria) {
  if (el.progresso.hidden) anunciar(texto);
  escreverMensagem(texto, false);
  el.girando.hidden = true;
  el.progresso.hidden = false;
  desenharBarra(el.progresso, el.progressoBarra, percentual(fracao));
  definirBotao(el.primario, null);
  if (secundaria !== undefined) definirBotao(el.secundario, secundaria);
  definirBotao(el.terciario, null);
  recuperarFoco();
}
