// The wait estimate under the queue sentence, from how fast the position has fallen lately: the
// falls of the last ten minutes, shown once there are two of them over two minutes or more, and
// hidden again after a rise (it starts over) or five minutes without a fall.

import { estadoFila } from '../estado.js';
import { mostrarPrevisao, telasDesenhadas } from '../desenho/acao.js';
import * as T from '../textos.js';

const JANELA_MS = 10 * 60 * 1000; // the moving window the rate is taken over
const MINIMO_MS = 2 * 60 * 1000; // the least time the falls are taken over
const PARADA_MS = 5 * 60 * 1000; // no fall for this long: no estimate
const REVER_MS = 15 * 1000; // the estimate is taken again this often between two states

let amostras = []; // { t, posicao }: the first position of this wait, then each fall
let tela = -1; // the waiting screen the estimate belongs to
let relogio = null;

// Minutes until the player's turn at `agora`, or null when there is no sound estimate.
export function estimarMinutos(lista, agora) {
  const recentes = lista.filter((a) => agora - a.t <= JANELA_MS);
  if (recentes.length < 3) return null; // fewer than two falls
  const primeira = recentes[0];
  const ultima = recentes[recentes.length - 1];
  const decorrido = agora - primeira.t;
  if (decorrido < MINIMO_MS || agora - ultima.t >= PARADA_MS) return null;
  const caiu = primeira.posicao - ultima.posicao;
  return (ultima.posicao * decorrido) / caiu / 60000;
}

function desenhar() {
  if (estadoFila !== 'aguardando' || telasDesenhadas !== tela) {
    clearInterval(relogio);
    relogio = null;
    return;
  }
  const minutos = estimarMinutos(amostras, Date.now());
  mostrarPrevisao(minutos === null ? null : T.previsao(minutos < 1 ? 0 : Math.round(minutos)));
}

// After the waiting screen has been drawn with `posicao` (null when the site gave none);
// `continua`: the player was already waiting when this state came.
export function preverEspera(posicao, continua) {
  const agora = Date.now();
  const ultima = amostras[amostras.length - 1];
  if (!continua || posicao === null || !ultima || posicao > ultima.posicao) {
    amostras = posicao === null ? [] : [{ t: agora, posicao }];
  } else if (posicao < ultima.posicao) {
    amostras.push({ t: agora, posicao });
    amostras = amostras.filter((a) => agora - a.t <= JANELA_MS); // the fall just added is at `agora`
  }
  tela = telasDesenhadas;
  desenhar();
  relogio ??= setInterval(desenhar, REVER_MS);
}
