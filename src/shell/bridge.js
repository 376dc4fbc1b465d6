// The page's bridge to the native side, injected before the page's own scripts run.
// invoke(name, args) settles with the command's answer; listen(event, handler) subscribes;
// copiar(text) puts a text on the system clipboard.
(() => {
  'use strict';
  const channel = window.webkit.messageHandlers.morvala;
  const listeners = new Map();

  async function invoke(cmd, args = {}) {
    const answer = await channel.postMessage({ cmd: String(cmd), args });
    if (answer && answer.ok) return answer.value;
    throw answer ? answer.error : { status: 0, codigo: 'launcher', mensagem: 'Sem resposta do launcher.' };
  }

  // Puts a text on the system clipboard through the launcher.
  async function copiar(texto) {
    const answer = await channel.postMessage({ copiar: String(texto) });
    if (answer && answer.ok) return;
    throw answer ? answer.error : { status: 0, codigo: 'launcher', mensagem: 'Sem resposta do launcher.' };
  }

  async function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event).delete(handler);
  }

  // Called by the native side with the event's name and its payload as JSON text.
  function deliver(event, payloadText) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    const payload = JSON.parse(payloadText);
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, 'morvala', { value: Object.freeze({ invoke, listen, copiar }) });
  Object.defineProperty(window, '__morvala_entregar', { value: deliver });
})();
