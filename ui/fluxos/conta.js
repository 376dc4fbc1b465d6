// The account: the sign-in request, the browser sign-in and the sign-out.

import { perguntar, ocupado } from '../desenho/acao.js';
import { apagarServidores } from '../desenho/topo.js';
import { explicar } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { avisar, FECHAR, mostrarConta } from './comum.js';
import { mudarEstadoFila } from './servidores.js';
import { atualizar } from './situacao.js';

// Forgets the account and the servers and asks the player to sign in, after `motivo` if given.
export function pedirLogin(motivo) {
  if (motivo === T.SESSAO_ACABOU) avisar('sessao');
  mostrarConta(null);
  apagarServidores();
  mudarEstadoFila(null);
  perguntar(T.pedidoDeLogin(motivo), [T.ENTRAR_COM_DISCORD, entrar], FECHAR);
}

async function entrar() {
  ocupado(T.NO_NAVEGADOR, [T.CANCELAR, () => chamar('cancelar_login')]);
  try {
    await chamar('entrar_com_discord');
  } catch (erro) {
    if (erro?.codigo === 'cancelado') pedirLogin();
    else perguntar(T.loginFalhou(explicar(erro)), [T.TENTAR_DE_NOVO, entrar], FECHAR, true);
    return;
  }
  await atualizar();
}

export async function trocar() {
  ocupado(T.SAINDO_DA_CONTA);
  try {
    await chamar('trocar_conta');
  } catch {
    // the key is deleted on the native side whatever the site said
  }
  pedirLogin();
}
