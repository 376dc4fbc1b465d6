// The crash-report dialog: the search text, the list of crashes with their boxes, the note, the
// upload bar, the notice and the buttons. Crashes are named by their position in the list.

import * as T from '../textos.js';
import { desenharBarra, el } from './elementos.js';

const rotuloDaCaixa = new WeakMap();

function caixas() {
  return [...el.crashItens.querySelectorAll('input[type="checkbox"]')];
}

export function avisoCrash(texto, estilo) {
  el.crashMsg.textContent = texto;
  el.crashMsg.classList.toggle('erro', estilo === 'erro');
  el.crashMsg.classList.toggle('ok', estilo === 'ok');
}

export function textoDoCrash(texto) {
  el.crashTexto.textContent = texto;
}

// The dialog as it opens: only the search text and "Cancelar".
export function abrirDialogo() {
  avisoCrash('', null);
  el.crashLista.hidden = true;
  el.crashCampo.hidden = true;
  el.crashEnviar.hidden = true;
  el.crashProgresso.hidden = true;
  el.crashFechar.textContent = T.CANCELAR;
  el.crashTexto.textContent = T.PROCURANDO_CRASHES;
  if (!el.janelaCrash.open) el.janelaCrash.showModal();
}

export function fecharDialogo() {
  el.janelaCrash.close();
}

// The send button counts the ticked boxes; it is disabled with none ticked or when signed out.
export function atualizarEnviar(logado) {
  const n = caixas().filter((caixa) => caixa.checked).length;
  el.crashEnviar.textContent = T.enviar(n);
  el.crashEnviar.disabled = n === 0 || !logado;
}

export function desativarEnviar() {
  el.crashEnviar.disabled = true;
}

export function marcarEnviado(indice) {
  const rotulo = rotuloDaCaixa.get(caixas()[indice]);
  if (!rotulo || rotulo.querySelector('.crash__enviado')) return;
  const marca = document.createElement('span');
  marca.className = 'crash__enviado';
  marca.textContent = T.ENVIADO;
  rotulo.append(marca);
}

// One crash ({ id, nome, erro, enviado }) as a box with its label.
function itemDeCrash(crash, indice, aoMudar) {
  const linha = document.createElement('div');
  linha.className = 'crash__item';

  const caixa = document.createElement('input');
  caixa.type = 'checkbox';
  caixa.id = `crash-${indice}`;
  caixa.value = crash.id;
  caixa.addEventListener('change', aoMudar);

  const rotulo = document.createElement('label');
  rotulo.htmlFor = caixa.id;
  rotulo.append(crash.nome);
  rotuloDaCaixa.set(caixa, rotulo);
  if (crash.erro) {
    const erro = document.createElement('span');
    erro.className = 'crash__erro';
    erro.textContent = T.erroDoCrash(crash.erro);
    rotulo.append(erro);
  }

  linha.append(caixa, rotulo);
  return linha;
}

// Shows the list with the box at `inicial` ticked, the note and the send button; `aoMudar` runs
// when the player ticks or unticks a box.
export function mostrarCrashes(crashes, inicial, aoMudar) {
  el.crashItens.replaceChildren(...crashes.map((crash, i) => itemDeCrash(crash, i, aoMudar)));
  crashes.forEach((crash, i) => {
    if (crash.enviado) marcarEnviado(i);
  });
  caixas()[inicial].checked = true;
  el.crashLista.hidden = false;
  el.crashCampo.hidden = false;
  el.crashEnviar.hidden = false;
}

export function focarCrash(indice) {
  caixas()[indice].focus();
}

// Positions of the ticked boxes, in list order.
export function crashesMarcados() {
  return caixas().flatMap((caixa, i) => (caixa.checked ? [i] : []));
}

export function desmarcarCrashes(indices) {
  const todas = caixas();
  for (const i of indices) todas[i].checked = false;
}

export function notaDoCrash() {
  return el.crashNota.value;
}

// Locks or unlocks the dialog's controls while a batch is being sent. Locked, the dialog itself
// holds the focus (it is focusable for that): the keyboard can still scroll it in a small window
// and a screen reader stays inside it.
export function travarDialogo(travar) {
  el.crashFechar.disabled = travar;
  el.crashX.disabled = travar;
  el.crashNota.disabled = travar;
  for (const caixa of caixas()) caixa.disabled = travar;
  if (travar) {
    el.crashEnviar.disabled = true;
    el.janelaCrash.focus();
  }
}

export function mostrarBarraDeEnvio(mostrar) {
  el.crashProgresso.hidden = !mostrar;
}

export function barraDeEnvio(p) {
  desenharBarra(el.crashProgresso, el.crashBarra, p);
}

// The batch went: the note is cleared, the send button goes and "Fechar" takes the focus.
export function concluirEnvio() {
  el.crashNota.value = '';
  el.crashEnviar.hidden = true;
  el.crashFechar.textContent = T.FECHAR;
  el.crashFechar.focus();
}

// Wires the dialog's buttons. `fechamentoRecusado()` says whether Escape must be refused (a batch
// is being sent); whenever the dialog closes the focus goes back to the report button.
export function ligarDialogo(aoEnviar, fechamentoRecusado) {
  el.crashFechar.addEventListener('click', fecharDialogo);
  el.crashX.addEventListener('click', fecharDialogo);
  el.crashEnviar.addEventListener('click', aoEnviar);
  el.janelaCrash.addEventListener('cancel', (evento) => {
    if (fechamentoRecusado()) evento.preventDefault();
  });
  // The locked controls lose the focus, so Escape may arrive from outside the dialog: catch it
  // on the whole document before the browser turns it into a close request.
  document.addEventListener(
    'keydown',
    (evento) => {
      if (evento.key === 'Escape' && fechamentoRecusado()) evento.preventDefault();
    },
    true,
  );
  el.janelaCrash.addEventListener('close', () => el.ajustes.focus());
}
