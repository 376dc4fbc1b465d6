// The pace of a transfer, from its progress events: bytes per second over a moving window of the
// last seconds, and the time left at that pace, written for the player. Plain data and pure
// functions; times are the caller's clock in milliseconds.

import { mbDecimal } from './formato.js';
import * as T from './textos.js';

const MIB = 1048576;

export const JANELA_MS = 5000; // the moving window
export const CALADO_MS = 2000; // nothing is said before this much of the transfer has been seen
// Past this long without a progress event the transfer counts as stalled up to now, so the pace
// falls while nothing arrives instead of standing at its last value.
const PARADO_MS = 1000;

// A transfer not seen yet.
export function novoRitmo() {
  return Object.freeze({ inicio: null, amostras: Object.freeze([]) });
}

// Samples closer together than this replace each other (the update's download reports every
// piece it receives, hundreds a second).
const PASSO_MS = 100;

// The transfer has `feito` bytes at `agora`. Keeps the samples of the window and, as its anchor,
// the newest one at or before the window's start.
export function anotar(ritmo, agora, feito) {
  const antes = ritmo.amostras;
  const junto = antes.length > 1 && agora - antes.at(-2).t < PASSO_MS;
  const amostras = [...(junto ? antes.slice(0, -1) : antes), { t: agora, feito }];
  let primeira = 0;
  while (primeira + 1 < amostras.length && amostras[primeira + 1].t <= agora - JANELA_MS) primeira++;
  return Object.freeze({ inicio: ritmo.inicio ?? agora, amostras: Object.freeze(amostras.slice(primeira)) });
}

// Bytes per second and seconds left (null without a total) at `agora`; null while the transfer
// is too young to tell, or nothing moved over the whole window.
export function leitura(ritmo, agora, total) {
  if (ritmo.inicio === null || agora - ritmo.inicio < CALADO_MS) return null;
  const { amostras } = ritmo;
  const ultima = amostras.at(-1);
  let ancora = amostras[0];
  for (const a of amostras) if (a.t <= agora - JANELA_MS) ancora = a;
  const fim = agora - ultima.t > PARADO_MS ? agora : ultima.t;
  const segundos = (fim - ancora.t) / 1000;
  if (!(segundos > 0)) return null;
  const porSegundo = (ultima.feito - ancora.feito) / segundos;
  if (!(porSegundo >= 1)) return null;
  const faltam = total > 0 ? Math.max(0, total - ultima.feito) / porSegundo : null;
  return { porSegundo, faltam };
}

// Seconds as { h, min, s }, rounded to what is worth reading: whole seconds under a minute, tens
// of seconds under ten minutes, whole minutes after that.
export function partesDoTempo(segundos) {
  let resto;
  if (segundos < 60) resto = Math.max(1, Math.ceil(segundos));
  else if (segundos < 600) resto = Math.round(segundos / 10) * 10;
  else resto = Math.round(segundos / 60) * 60;
  const h = Math.floor(resto / 3600);
  const min = Math.floor((resto % 3600) / 60);
  return { h, min, s: resto % 60 };
}

// A reading as the player reads it: "2,3 MB/s · faltam 1 min 40 s" (the speed alone without a
// total); null for no reading.
export function textoDoRitmo(lida) {
  if (!lida) return null;
  const velocidade =
    lida.porSegundo >= MIB
      ? T.mbPorSegundo(mbDecimal(lida.porSegundo))
      : T.kbPorSegundo(Math.max(1, Math.round(lida.porSegundo / 1024)));
  return T.ritmoDoDownload(velocidade, lida.faltam == null ? null : T.duracao(partesDoTempo(lida.faltam)));
}
