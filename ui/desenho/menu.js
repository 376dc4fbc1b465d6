// The report menu under the insect button: toggled by the button, closed by Escape (focus back
// on the button), by a click anywhere outside it and when the focus leaves it (Tab: its items are
// out of the Tab order, as in a menu, so Tab always leaves it); the arrows,
// Home and End move among its items.

import { el } from './elementos.js';

// The button's tooltip would cover its own open menu: it is taken off while the menu is open (the
// button's name stays in aria-label).
const dicaDoBotao = el.ajustes.title;

function abrirMenu() {
  el.ajustesMenu.hidden = false;
  el.ajustes.setAttribute('aria-expanded', 'true');
  el.ajustes.removeAttribute('title');
  el.menuCrash.focus();
}

export function fecharMenu() {
  el.ajustesMenu.hidden = true;
  el.ajustes.setAttribute('aria-expanded', 'false');
  el.ajustes.title = dicaDoBotao;
}

// Closes the menu after an action that opens nothing: the focus goes back to its button.
export function fecharMenuNoBotao() {
  fecharMenu();
  el.ajustes.focus();
}

function alternarMenu() {
  if (el.ajustesMenu.hidden) abrirMenu();
  else fecharMenu();
}

function itens() {
  return [...el.ajustesMenu.querySelectorAll('[role="menuitem"]')];
}

function teclaNoMenu(evento) {
  if (evento.key === 'Escape') {
    evento.preventDefault();
    fecharMenu();
    el.ajustes.focus();
    return;
  }
  const todos = itens();
  const atual = todos.indexOf(document.activeElement);
  const destino = {
    ArrowDown: (atual + 1) % todos.length,
    ArrowUp: (atual - 1 + todos.length) % todos.length,
    Home: 0,
    End: todos.length - 1,
  }[evento.key];
  if (destino === undefined) return;
  evento.preventDefault();
  todos[destino].focus();
}

// Tab out of the menu closes it; a click on the report button toggles it by itself.
function focoSaiu(evento) {
  if (el.ajustesMenu.hidden || evento.relatedTarget === null) return;
  if (el.ajustesMenu.contains(evento.relatedTarget) || el.ajustes.contains(evento.relatedTarget)) return;
  fecharMenu();
}

function cliqueFora(evento) {
  if (el.ajustesMenu.hidden) return;
  if (el.ajustes.contains(evento.target) || el.ajustesMenu.contains(evento.target)) return;
  fecharMenu();
}

// `aoReportarCrash`, `aoCopiarDiagnostico` and `aoVerificar` run when the player picks their
// items.
export function ligarMenu(aoReportarCrash, aoCopiarDiagnostico, aoVerificar) {
  el.ajustes.addEventListener('click', alternarMenu);
  el.ajustesMenu.addEventListener('keydown', teclaNoMenu);
  el.ajustesMenu.addEventListener('focusout', focoSaiu);
  document.addEventListener('click', cliqueFora);
  el.menuCrash.addEventListener('click', aoReportarCrash);
  el.menuDiagnostico.addEventListener('click', aoCopiarDiagnostico);
  el.menuVerificar.addEventListener('click', aoVerificar);
}

let avisoAte = 0;

// Shows under the report button, for a few seconds, what its menu's last action did, or why a
// button beside the flow could not open the browser.
export function avisarNoRelato(texto, duracaoMs = 6000) {
  el.relatoAviso.textContent = texto;
  el.relatoAviso.hidden = false;
  const este = ++avisoAte;
  setTimeout(() => {
    if (este === avisoAte) el.relatoAviso.hidden = true;
  }, duracaoMs);
}
