// The page's bridge to the native side under WebView2, injected before the page's own scripts
// run. Same surface as the GTK shell's bridge: invoke(name, args) settles with the command's
// answer; listen(event, handler) subscribes. WebView2's channel has no replies, so each call
// carries an id that the launcher's answer repeats ({"resposta": id, "ok", "value"/"error"});
// events arrive on the same channel as {"evento": name, "dados": payload}.
(() => {
  'use strict';
  const channel = window.chrome.webview;
  const listeners = new Map();
  const pending = new Map();
  // Ids never repeat across the page's documents: an answer the launcher sends after the page was
  // loaded again (its process ended, say) must not settle a call of the new document. Each
  // document starts at its creation time in milliseconds times 1024: one makes far fewer than
  // 1024 calls a millisecond, so a later document starts past every id an earlier one used. The
  // ids stay exact integers in a double until the 23rd century.
  let nextId = Date.now() * 1024;

  function invoke(cmd, args = {}) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      channel.postMessage({ id, cmd: String(cmd), args });
    });
  }

  // Puts a text on the system clipboard through the launcher.
  function copiar(texto) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      channel.postMessage({ id, copiar: String(texto) });
    });
  }

  async function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event).delete(handler);
  }

  function settle(message) {
    const call = pending.get(message.resposta);
    if (!call) return;
    pending.delete(message.resposta);
    if (message.ok) call.resolve(message.value);
    else call.reject(message.error || { status: 0, codigo: 'launcher', mensagem: 'Sem resposta do launcher.' });
  }

  function deliver(event, payload) {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  channel.addEventListener('message', (e) => {
    const message = e.data;
    if (!message || typeof message !== 'object') return;
    if (typeof message.resposta === 'number') settle(message);
    else if (typeof message.evento === 'string') deliver(message.evento, message.dados);
  });

  Object.defineProperty(window, 'morvala', { value: Object.freeze({ invoke, listen, copiar }) });
})();
