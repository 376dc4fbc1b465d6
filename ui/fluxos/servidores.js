// The server buttons: the list from the situation, the lock while a queue place, a game start
// or a game holds the player, and choosing another server.

import {
  abrindo,
  definirAbrindo,
  definirEstadoFila,
  definirServidorAtual,
  estadoFila,
  guardarServidores,
  servidorAtual,
  servidores,
} from '../estado.js';
import { perguntar, ocupado } from '../desenho/acao.js';
import { desenharServidores, travarServidores } from '../desenho/topo.js';
import { explicar, sessaoAcabou, textoCheio } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { pedirLogin } from './conta.js';
import { atualizar } from './situacao.js';
import { lerStatus } from './status.js';

// Server buttons work only while no queue place, game start or game holds the player.
export function aplicarTrava() {
  const livre = !abrindo && [null, 'fora', 'reservada', 'reconexao'].includes(estadoFila);
  travarServidores(livre, servidorAtual);
}

// The lock follows every change of the queue state and of the game start.
export function mudarEstadoFila(estado) {
  definirEstadoFila(estado);
  aplicarTrava();
}

export function mudarAbrindo(valor) {
  definirAbrindo(valor);
  aplicarTrava();
}

// Takes the situation's server list and current server; a new current server reads the status
// again.
export function receberServidores(lista, atual) {
  guardarServidores(Array.isArray(lista) ? lista : []);
  const dado = textoCheio(atual);
  const mudou = dado && atual !== servidorAtual;
  if (dado) definirServidorAtual(atual);

  const botoes = servidores.map((entrada) => ({
    id: String(entrada?.id),
    texto: entrada?.teste === true ? T.SERVIDOR_TESTE : T.SERVIDOR_CASTELO,
    dica: T.dicaDoServidor(entrada?.nome, entrada?.host, entrada?.porta),
    teste: entrada?.teste === true,
  }));
  desenharServidores(botoes, escolherServidor);

  aplicarTrava();
  if (mudou) lerStatus();
}

async function escolherServidor(id) {
  if (id === servidorAtual) return;
  try {
    if (estadoFila === 'reservada' || estadoFila === 'reconexao') {
      // the slot is on the old server: give it back first
      ocupado(T.LIBERANDO_A_VAGA);
      const estado = await chamar('sair_da_fila');
      mudarEstadoFila(textoCheio(estado?.estado) ? estado.estado : null);
    }
    await chamar('escolher_servidor', { id });
  } catch (erro) {
    if (sessaoAcabou(erro)) pedirLogin(T.SESSAO_ACABOU);
    else perguntar(explicar(erro), [T.ATUALIZAR, () => atualizar()], null, true);
    return;
  }
  definirServidorAtual(id);
  aplicarTrava();
  lerStatus();
  await atualizar();
}

// " principal" or " de teste" when there is a choice of servers, else nothing.
export function fraseDoServidor() {
  if (servidores.length < 2) return '';
  const atual = servidores.find((entrada) => entrada?.id === servidorAtual);
  return atual?.teste === true ? T.FRASE_TESTE : T.FRASE_PRINCIPAL;
}
