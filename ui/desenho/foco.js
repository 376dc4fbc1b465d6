// Tab goes round: from the last control it returns to the first, and Shift+Tab from the first to
// the last, inside an open dialog or over the whole page. The launcher's window has nothing else
// to take the focus, so without this the engine stops once on nothing, showing no focus at all.

const FOCAVEIS = 'button, input, textarea, select, a[href], [tabindex]';

function alcancaveis(raiz) {
  return [...raiz.querySelectorAll(FOCAVEIS)].filter(
    (e) => e.tabIndex >= 0 && !e.disabled && e.checkVisibility({ visibilityProperty: true }),
  );
}

function tecla(evento) {
  if (evento.key !== 'Tab' || evento.altKey || evento.ctrlKey || evento.metaKey) return;
  const dialogo = document.querySelector('dialog[open]');
  const raiz = dialogo ?? document;
  const lista = alcancaveis(raiz);
  if (dialogo && dialogo.tabIndex >= 0) lista.unshift(dialogo);
  if (lista.length === 0) return;
  const ativo = document.activeElement;
  const primeiro = lista[0];
  const ultimo = lista.at(-1);
  let destino = null;
  if (!evento.shiftKey && ativo === ultimo) destino = primeiro;
  else if (evento.shiftKey && ativo === primeiro) destino = ultimo;
  if (!destino) return;
  evento.preventDefault();
  destino.focus();
}

export function ligarFoco() {
  document.addEventListener('keydown', tecla);
}
