// What the page remembers between starts of the launcher, in the view's local storage: the news
// items already seen. Storage that fails (full, refused) only makes the page forget; it never
// stops a flow.

const NOTICIAS_VISTAS = 'morvala.noticias-vistas';
const MAXIMO = 200; // keys kept, the newest first

function ler(chave) {
  try {
    const valor = JSON.parse(window.localStorage.getItem(chave) ?? 'null');
    return Array.isArray(valor) ? valor.filter((v) => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

function gravar(chave, valor) {
  try {
    window.localStorage.setItem(chave, JSON.stringify(valor));
  } catch {
    // forgotten at the next start, nothing worse
  }
}

export function noticiasVistas() {
  return ler(NOTICIAS_VISTAS);
}

// Adds the keys of the news just seen to those remembered.
export function lembrarNoticiasVistas(chaves) {
  const todas = [...new Set([...chaves, ...ler(NOTICIAS_VISTAS)])].slice(0, MAXIMO);
  gravar(NOTICIAS_VISTAS, todas);
}
