// The page's state, in one place. Other modules read the exported bindings (ES module bindings
// are read-only outside this file) and change them only through the functions below.

export let site = ''; // address opened by "Abrir o site"
export let estadoFila = null; // last queue state drawn: null, a queue word, or "jogo"
export let abrindo = false; // the page started the game and waits for it to close
export let posicaoFila = null; // queue position last drawn while waiting, null when none
export let seguindoFila = false; // the page started a follower and has not stopped it since
export let servidorAtual = 'principal';
export let servidores = Object.freeze([]); // server entries of the last situation
export let conta = null; // name of the account shown in the footer, null when signed out

export let crashes = Object.freeze([]); // crashes of the dialog's last list, in list order
export let enviandoCrash = false; // a batch of crashes is being sent
export let crashAtual = 0; // position of the crash being sent in its batch, from 1
export let crashTotal = 0; // size of the batch
export let aberturaCrash = 0; // counts dialog openings, so a late list for an older opening is dropped
export let urlDestaque = null; // address of the highlighted news item, or null

export function definirSite(url) {
  site = url;
}

export function definirEstadoFila(estado) {
  estadoFila = estado;
}

export function definirPosicaoFila(posicao) {
  posicaoFila = posicao;
}

export function definirSeguindoFila(valor) {
  seguindoFila = valor;
}

export function definirAbrindo(valor) {
  abrindo = valor;
}

export function definirServidorAtual(id) {
  servidorAtual = id;
}

// Keeps a copy of the list, so the caller's array is never shared or changed.
export function guardarServidores(lista) {
  servidores = Object.freeze([...lista]);
}

export function definirConta(nome) {
  conta = nome;
}

export function logado() {
  return conta !== null;
}

export function guardarCrashes(lista) {
  crashes = Object.freeze([...lista]);
}

export function definirEnviandoCrash(valor) {
  enviandoCrash = valor;
}

export function definirLoteCrash(atual, total) {
  crashAtual = atual;
  crashTotal = total;
}

// Starts a new opening of the crash dialog and returns its number.
export function novaAberturaCrash() {
  aberturaCrash += 1;
  return aberturaCrash;
}

export function definirUrlDestaque(url) {
  urlDestaque = url;
}
