// "Verificar arquivos do multiplayer": the check of the installed client's files, and the repair
// that downloads only the damaged ones. Both run natively in the install's slot, so closing the
// dialog while one runs cancels it (`cancelar_instalacao`).

import { logado } from '../estado.js';
import { anunciarPasso, esquecerPassos } from '../desenho/anuncio.js';
import { fecharMenu } from '../desenho/menu.js';
import {
  abrirJanelaVerificar,
  fecharJanelaVerificar,
  janelaVerificarAberta,
  ligarJanelaVerificar,
  progressoVerificar,
  telaVerificar,
  VERIFICAR,
} from '../desenho/verificacao.js';
import { explicar, lerProgresso, mbDecimal } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { pedirLogin } from './conta.js';
import { instalarCliente } from './instalacao.js';
import { atualizar } from './situacao.js';
import { acompanharTransferencia } from './transferencia.js';

const transferencia = acompanharTransferencia(VERIFICAR);

let vez = 0; // counts the runs, so an answer for a run the player left is dropped
let rodando = null; // "verificando" or "reparando" while a run is under way

// A repair of a few bytes still reads as something to download.
function mbDoReparo(bytes) {
  return mbDecimal(Math.max(Number(bytes) || 0, 104858));
}

function paraTela(problema) {
  return { caminho: String(problema?.caminho), motivo: T.MOTIVO[problema?.motivo] ?? String(problema?.motivo) };
}

// The full install, in the action column like the first one; then the flow goes on as after
// a start-up.
function instalarDeNovo() {
  fecharJanelaVerificar();
  instalarCliente(async () => {
    if (logado()) await atualizar();
    else pedirLogin();
  });
}

function falhou(erro, deNovo, textoDaFalha, cancelado) {
  if (erro?.codigo === 'cancelado') {
    telaVerificar({ texto: cancelado, acao: [T.TENTAR_DE_NOVO, deNovo] });
  } else if (erro?.codigo === 'sem_registro' || erro?.codigo === 'reinstalar') {
    telaVerificar({ texto: explicar(erro), acao: [T.INSTALAR_DE_NOVO, instalarDeNovo], erro: true });
  } else {
    telaVerificar({ texto: textoDaFalha(explicar(erro)), acao: [T.TENTAR_DE_NOVO, deNovo], erro: true });
  }
}

// Runs one native command in the dialog: the first screen with "Cancelar", then the answer's
// screen, or the failure's with another try; an answer for a run the player left is dropped.
async function executar(tipo, comando, primeiraTela, aoResponder, textoDaFalha, cancelado, deNovo) {
  const esta = ++vez;
  rodando = tipo;
  esquecerPassos();
  transferencia.parou();
  telaVerificar({ texto: primeiraTela, fracao: 0, fechar: T.CANCELAR });
  let fim;
  try {
    fim = { resposta: await chamar(comando) };
  } catch (erro) {
    fim = { erro };
  }
  transferencia.parou();
  if (esta !== vez) return;
  rodando = null;
  if ('erro' in fim) falhou(fim.erro, deNovo, textoDaFalha, cancelado);
  else aoResponder(fim.resposta);
}

function verificar() {
  return executar(
    'verificando',
    'verificar_cliente',
    T.CONFERINDO_ARQUIVOS,
    (resposta) => {
      const problemas = Array.isArray(resposta?.problemas) ? resposta.problemas : [];
      if (problemas.length === 0) {
        telaVerificar({ texto: T.tudoCerto(Number(resposta?.arquivos) || 0) });
        return;
      }
      telaVerificar({
        texto: T.comProblema(problemas.length, mbDoReparo(resposta?.baixar)),
        problemas: problemas.map(paraTela),
        acao: [T.REPARAR, reparar],
      });
    },
    T.verificacaoFalhou,
    T.VERIFICACAO_CANCELADA,
    verificar,
  );
}

function reparar() {
  return executar(
    'reparando',
    'reparar_cliente',
    T.PREPARANDO_REPARO,
    () => telaVerificar({ texto: T.REPARO_CONCLUIDO }),
    T.reparoParou,
    T.REPARO_CANCELADO,
    reparar,
  );
}

export async function abrirVerificacao() {
  fecharMenu();
  abrirJanelaVerificar();
  await verificar();
}

// The check's progress ("verificacao" {feito, total}: bytes read and to read).
export function progressoVerificacao(evento) {
  if (rodando !== 'verificando' || !janelaVerificarAberta()) return;
  const { feito, total, fracao } = lerProgresso(evento);
  progressoVerificar(T.conferindoArquivos(Math.round(fracao * 100)), fracao);
  anunciarPasso('verificacao', fracao, T.verificacaoConcluida);
}

// The repair's progress ("instalacao" with `fase` "reparando": bytes fetched and to fetch).
export function progressoReparo(evento) {
  if (rodando !== 'reparando' || !janelaVerificarAberta()) return;
  const { feito, total, fracao } = lerProgresso(evento);
  if (transferencia.esperou(evento, (texto) => progressoVerificar(texto, fracao))) return;
  progressoVerificar(T.reparando(mbDecimal(feito), mbDecimal(total)), fracao);
  transferencia.avancou(feito, total);
  anunciarPasso('reparando', fracao, T.reparoConcluido);
}

// Closing the dialog while a run is under way cancels it; its late answer is dropped.
export function ligarVerificacao() {
  ligarJanelaVerificar(() => {
    transferencia.parou();
    if (!rodando) return;
    rodando = null;
    vez++;
    chamar('cancelar_instalacao').catch(() => {});
  });
}
