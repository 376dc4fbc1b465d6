// Start-up: the version line, the subscriptions one after another, the status poll and the
// news, then strictly in order the launcher update, the client check and the account check.

import { definirSite } from '../estado.js';
import { perguntar, ocupado } from '../desenho/acao.js';
import { escreverVersao, ligarDiscord, ligarTrocarConta } from '../desenho/topo.js';
import { explicar, textoCheio } from '../formato.js';
import { chamar, ouvir } from '../ponte.js';
import * as T from '../textos.js';
import { atualizarLauncher, progressoAtualizacao } from './atualizacao.js';
import { FECHAR } from './comum.js';
import { pedirLogin, trocar } from './conta.js';
import { abrirNoNavegador } from './navegador.js';
import { progressoCrash } from './crash.js';
import { instalarCliente, progressoInstalacao } from './instalacao.js';
import { onFila } from './fila.js';
import { jogoFechou } from './jogo.js';
import { carregarNoticias } from './noticias.js';
import { atualizar } from './situacao.js';
import { vigiarStatus } from './status.js';
import { progressoVerificacao } from './verificacao.js';

function falhaAoIniciar(erro) {
  perguntar(T.falhaAoIniciar(explicar(erro)), FECHAR, null, true);
}

export async function iniciar() {
  try {
    const dados = await chamar('info');
    if (textoCheio(dados?.site)) definirSite(dados.site);
    escreverVersao(T.linhaDaVersao(dados?.nome, dados?.versao));

    ligarTrocarConta(trocar);
    ligarDiscord(() => abrirNoNavegador('abrir_discord'));

    await ouvir('fila', (estado) => onFila(estado, false, true));
    await ouvir('jogo-fechou', jogoFechou);
    await ouvir('sessao-encerrada', () => pedirLogin(T.SESSAO_ACABOU));
    await ouvir('instalacao', progressoInstalacao);
    await ouvir('atualizacao', progressoAtualizacao);
    await ouvir('crash-envio', progressoCrash);
    await ouvir('verificacao', progressoVerificacao);

    vigiarStatus();
    carregarNoticias();

    ocupado(T.PROCURANDO_ATUALIZACAO);
    await atualizarLauncher(verificarCliente);
  } catch (erro) {
    falhaAoIniciar(erro);
  }
}

async function verificarCliente() {
  try {
    if (await chamar('cliente_instalado')) await verificarConta();
    else await instalarCliente(verificarConta);
  } catch (erro) {
    falhaAoIniciar(erro);
  }
}

async function verificarConta() {
  try {
    if (await chamar('tem_conta')) await atualizar();
    else pedirLogin();
  } catch (erro) {
    falhaAoIniciar(erro);
  }
}
