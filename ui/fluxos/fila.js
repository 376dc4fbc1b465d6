// The queue: drawing each queue state, joining, leaving, and offering a reserved slot.

import { abrindo, definirPosicaoFila, definirSeguindoFila, estadoFila, posicaoFila, seguindoFila, servidores } from '../estado.js';
import { perguntar, ocupado } from '../desenho/acao.js';
import { explicar, sessaoAcabou, textoCheio } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { avisar, FECHAR } from './comum.js';
import { pedirLogin } from './conta.js';
import { abrirJogo } from './jogo.js';
import { preverEspera } from './previsao.js';
import { fraseDoServidor, mudarEstadoFila } from './servidores.js';
import { atualizar } from './situacao.js';

// Draws a queue state, from a command's answer or, with `doSeguidor`, from the follower's own
// "fila" event. With `abrir`, a reserved slot starts the game at once. Ignored while the game
// starts.
export async function onFila(estado, abrir = false, doSeguidor = false) {
  if (abrindo || !estado || typeof estado !== 'object') return;
  const anterior = estadoFila;
  mudarEstadoFila(textoCheio(estado.estado) ? estado.estado : null);

  switch (estado.estado) {
    case 'aguardando': {
      const posicao = Number(estado.posicao) > 0 ? estado.posicao : null;
      // already waiting, only a new position is worth hearing
      let anuncio;
      if (anterior === 'aguardando') anuncio = posicao !== null && posicao !== posicaoFila ? T.posicaoNaFila(posicao) : null;
      definirPosicaoFila(posicao);
      ocupado(T.naFila(posicao), [T.SAIR_DA_FILA, sairDaFila], anuncio);
      preverEspera(posicao, anterior === 'aguardando');
      // One connection per player: the follower that sent this state is left alone; a state
      // from anywhere else (the join's answer, the situation) starts one in place of any other.
      if (!doSeguidor || !seguindoFila) seguirFila();
      return;
    }
    case 'reservada':
    case 'reconexao':
      pararFila();
      // A slot that came while the player waited opens the game; one found at start is offered.
      if (abrir || (estado.estado === 'reservada' && anterior === 'aguardando')) {
        avisar('vez');
        await abrirJogo(estado);
      } else {
        oferecerVaga(estado);
      }
      return;
    case 'conectando':
    case 'conectado':
      pararFila();
      perguntar(T.NO_CASTELO, [T.ATUALIZAR, () => atualizar()], FECHAR);
      return;
    default:
      pararFila();
      // the line dropped the player (a leave the player asked for is drawn from its answer)
      if (doSeguidor && estado.estado === 'fora' && anterior === 'aguardando') avisar('fora');
      perguntar(
        estado.motivo === 'removida' ? T.REMOVIDO_DA_FILA : T.FORA_DA_FILA,
        [T.ENTRAR_NA_FILA, entrarNaFila],
        FECHAR,
      );
  }
}

function seguirFila() {
  definirSeguindoFila(true);
  chamar('acompanhar_fila').catch(() => {});
}

function pararFila() {
  definirSeguindoFila(false);
  chamar('parar_fila').catch(() => {});
}

function oferecerVaga(estado) {
  const frase = fraseDoServidor();
  const onde = frase ? T.noServidor(frase) : '';
  const dica = servidores.length > 1 ? T.DICA_TROCA : '';
  const reconexao = estado.estado === 'reconexao';
  perguntar(
    (reconexao ? T.vagaGuardada(onde) : T.vagaSaiu(onde)) + dica,
    [reconexao ? T.VOLTAR_AO_CASTELO : T.ENTRAR_NO_CASTELO, () => abrirJogo(estado)],
    [T.LIBERAR_A_VAGA, sairDaFila],
  );
}

export async function entrarNaFila() {
  ocupado(T.ENTRANDO_NA_FILA);
  let estado;
  try {
    estado = await chamar('entrar_na_fila');
  } catch (erro) {
    if (sessaoAcabou(erro)) pedirLogin(T.SESSAO_ACABOU);
    else if (erro?.status >= 400) perguntar(explicar(erro), [T.ATUALIZAR, () => atualizar()], FECHAR, true);
    else perguntar(T.filaFalhou(explicar(erro)), [T.TENTAR_DE_NOVO, entrarNaFila], FECHAR, true);
    return;
  }
  // An answer without a queue state says nothing about the line: ask the situation instead.
  if (!estado || typeof estado !== 'object') await atualizar();
  else await onFila(estado);
}

async function sairDaFila() {
  ocupado(T.SAINDO_DA_FILA);
  definirSeguindoFila(false); // leaving retires the follower, whatever the site answers
  let estado;
  try {
    estado = await chamar('sair_da_fila');
  } catch (erro) {
    if (sessaoAcabou(erro)) pedirLogin(T.SESSAO_ACABOU);
    else perguntar(T.saidaFalhou(explicar(erro)), [T.ATUALIZAR, () => atualizar()], FECHAR, true);
    return;
  }
  if (!estado || typeof estado !== 'object') await atualizar();
  else await onFila(estado);
}
