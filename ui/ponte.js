// The only door to the native side: window.morvala, which the shell defines before the page's
// scripts run. A command answers a value or rejects with { status, codigo, mensagem }; an event
// handler gets the payload the native side pushed.

export function chamar(nome, args = {}) {
  return window.morvala.invoke(nome, args);
}

// Resolves once the subscription is in place.
export function ouvir(evento, tratar) {
  return window.morvala.listen(evento, tratar);
}

// Puts a text on the system clipboard through the launcher.
export function copiar(texto) {
  return window.morvala.copiar(texto);
}
