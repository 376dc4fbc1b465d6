// The game: starting it from a reserved slot and drawing what happened when it closed.

import { estadoFila } from '../estado.js';
import { perguntar, ocupado } from '../desenho/acao.js';
import { explicar, sessaoAcabou } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { FECHAR } from './comum.js';
import { pedirLogin } from './conta.js';
import { entrarNaFila } from './fila.js';
import { instalarCliente } from './instalacao.js';
import { mudarAbrindo, mudarEstadoFila } from './servidores.js';
import { atualizar } from './situacao.js';
import { abrirVerificacao } from './verificacao.js';

// A game that closes this soon after its start closed as it opened: its files may be damaged.
const FECHOU_AO_ABRIR_MS = 20000;
let abriuEm = null; // when the last game this page started was started (performance.now())

// Starts the game for a slot; the page stays "abrindo" until the game closes.
export async function abrirJogo(estado) {
  mudarAbrindo(true);
  ocupado(estado?.estado === 'reconexao' ? T.ABRINDO_RECONEXAO : T.ABRINDO_JOGO);
  try {
    await chamar('abrir_jogo');
  } catch (erro) {
    mudarAbrindo(false);
    const deNovo = [T.TENTAR_DE_NOVO, () => atualizar(true)];
    if (sessaoAcabou(erro)) {
      pedirLogin(T.SESSAO_ACABOU);
    } else if (erro?.codigo === 'sem_cliente') {
      // the client was removed: install it, then the situation starts the game if the slot holds
      await instalarCliente(() => atualizar(true));
    } else if (erro?.codigo === 'jogo_aberto') {
      perguntar(T.JOGO_JA_ABERTO, deNovo, FECHAR);
    } else {
      perguntar(T.jogoNaoAbriu(explicar(erro)), deNovo, FECHAR, true);
    }
    return;
  }
  abriuEm = performance.now();
  mudarEstadoFila('jogo');
  perguntar(T.JOGO_ABRINDO, FECHAR, null);
}

export function jogoFechou(evento) {
  if (estadoFila !== 'jogo') return; // not a game this page started
  const conectou = evento?.conectou === true;
  const saiu = evento?.saiu === true;
  mudarAbrindo(false);
  mudarEstadoFila(saiu ? 'fora' : conectou ? 'reconexao' : null);
  const cedo = abriuEm !== null && performance.now() - abriuEm < FECHOU_AO_ABRIR_MS;
  const verificar = cedo ? [T.VERIFICAR_ARQUIVOS, abrirVerificacao] : null;
  if (conectou) {
    perguntar(T.JOGO_FECHOU_COM_VAGA, [T.VOLTAR_AO_CASTELO, () => atualizar(true)], FECHAR, false, verificar);
  } else if (saiu) {
    perguntar(T.JOGO_FECHOU_VAGA_LIBERADA, [T.ENTRAR_NA_FILA, entrarNaFila], FECHAR, false, verificar);
  } else {
    perguntar(T.JOGO_FECHOU, [T.ATUALIZAR, () => atualizar()], FECHAR, false, verificar);
  }
}
