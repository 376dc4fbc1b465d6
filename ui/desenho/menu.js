// The report menu under the insect button: toggled by the button, closed by Escape (focus back
// on the button) and by a click anywhere outside it.

import { el } from './elementos.js';

function abrirMenu() {
  el.ajustesMenu.hidden = false;
  el.ajustes.setAttribute('aria-expanded', 'true');
  el.menuCrash.focus();
}

export function fecharMenu() {
  el.ajustesMenu.hidden = true;
  el.ajustes.setAttribute('aria-expanded', 'false');
}

function alternarMenu() {
  if (el.ajustesMenu.hidden) abrirMenu();
  else fecharMenu();
}

function teclaNoMenu(evento) {
  if (evento.key !== 'Escape') return;
  evento.preventDefault();
  fecharMenu();
  el.ajustes.focus();
}

function cliqueFora(evento) {
  if (el.ajustesMenu.hidden) return;
  if (el.ajustes.contains(evento.target) || el.ajustesMenu.contains(evento.target)) return;
  fecharMenu();
}

// `aoReportarCrash` runs when the player picks "Reportar crash".
export function ligarMenu(aoReportarCrash) {
  el.ajustes.addEventListener('click', alternarMenu);
  el.ajustesMenu.addEventListener('keydown', teclaNoMenu);
  document.addEventListener('click', cliqueFora);
  el.menuCrash.addEventListener('click', aoReportarCrash);
}
