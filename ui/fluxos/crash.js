// The crash-report dialog: looking for the game's crashes, sending the ticked ones one after
// another, and the upload progress of the batch.

import {
  aberturaCrash,
  crashAtual,
  crashes,
  crashTotal,
  definirEnviandoCrash,
  definirLoteCrash,
  enviandoCrash,
  guardarCrashes,
  logado,
  novaAberturaCrash,
} from '../estado.js';
import {
  abrirDialogo,
  atualizarEnviar,
  avisoCrash,
  barraDeEnvio,
  concluirEnvio,
  crashesMarcados,
  desativarEnviar,
  desmarcarCrashes,
  focarCrash,
  marcarEnviado,
  mostrarBarraDeEnvio,
  mostrarCrashes,
  notaDoCrash,
  textoDoCrash,
  travarDialogo,
} from '../desenho/crash.js';
import { fecharMenu } from '../desenho/menu.js';
import { explicar, lerProgresso, mbDecimal, nomeDoCrash, percentual, sessaoAcabou, textoCheio } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { pedirLogin } from './conta.js';

function paraTela(crash) {
  return {
    id: String(crash?.id),
    nome: nomeDoCrash(crash),
    erro: textoCheio(crash?.erro) ? crash.erro : null,
    enviado: crash?.enviado === true,
  };
}

function atualizarBotaoEnviar() {
  atualizarEnviar(logado());
}

export async function abrirCrash() {
  fecharMenu();
  const abertura = novaAberturaCrash();
  abrirDialogo();

  let lista;
  try {
    lista = await chamar('crashes');
  } catch (erro) {
    if (abertura !== aberturaCrash) return;
    textoDoCrash(T.crashesIlegiveis(explicar(erro)));
    return;
  }
  if (abertura !== aberturaCrash) return;
  if (!Array.isArray(lista) || lista.length === 0) {
    textoDoCrash(T.SEM_CRASHES);
    return;
  }

  textoDoCrash(T.MARQUE_CRASHES);
  guardarCrashes(lista.map(paraTela));
  const inicial = Math.max(0, lista.findIndex((crash) => crash?.enviado !== true));
  mostrarCrashes(crashes, inicial, atualizarBotaoEnviar);
  atualizarBotaoEnviar();
  if (!logado()) avisoCrash(T.ENTRE_PARA_ENVIAR, 'erro');
  focarCrash(inicial);
}

function travar(travado) {
  definirEnviandoCrash(travado);
  travarDialogo(travado);
}

// Sends the ticked crashes one after another; stops at the first that fails.
export async function enviarCrash() {
  const marcados = crashesMarcados();
  if (marcados.length === 0 || enviandoCrash) return;
  const n = marcados.length;

  travar(true);
  mostrarBarraDeEnvio(true);
  barraDeEnvio(0);
  let novos = 0;
  let repetidos = 0;

  for (let i = 1; i <= n; i++) {
    const indice = marcados[i - 1];
    definirLoteCrash(i, n);
    avisoCrash(T.juntando(i, n), null);
    try {
      const repetido = await chamar('enviar_crash', { id: crashes[indice].id, nota: notaDoCrash() });
      if (repetido === true) repetidos++;
      else novos++;
      marcarEnviado(indice);
    } catch (erro) {
      travar(false);
      mostrarBarraDeEnvio(false);
      atualizarBotaoEnviar();
      const prefixo = T.enviados(novos + repetidos, n);
      if (sessaoAcabou(erro)) {
        desativarEnviar();
        avisoCrash(`${prefixo}${T.SESSAO_ACABOU_NO_ENVIO}`, 'erro');
        pedirLogin(T.SESSAO_ACABOU);
      } else {
        avisoCrash(`${prefixo}${T.naoFoi(crashes[indice].nome, n)}${explicar(erro)}`, 'erro');
      }
      // the ones before the failed crash went: a new press sends only what is left
      desmarcarCrashes(marcados.slice(0, i - 1));
      atualizarBotaoEnviar();
      return;
    }
  }

  travar(false);
  mostrarBarraDeEnvio(false);
  let texto;
  if (n === 1) texto = repetidos === 1 ? T.CRASH_REPETIDO : T.CRASH_ENVIADO;
  else texto = T.loteEnviado(n, repetidos);
  avisoCrash(texto, 'ok');
  concluirEnvio();
}

// Upload progress of the current crash, as one share of a bar for the whole batch.
export function progressoCrash(evento) {
  const { feito, total, fracao: fatia } = lerProgresso(evento);
  const i = crashAtual;
  const n = crashTotal;
  barraDeEnvio(percentual((Math.max(i, 1) - 1 + fatia) / Math.max(n, 1)));
  const qual = T.qualCrash(i, n);
  if (feito >= total) avisoCrash(T.esperandoConfirmacao(qual), null);
  else avisoCrash(T.enviando(qual, mbDecimal(feito), mbDecimal(total)), null);
}

// Escape may not close the dialog while a batch is being sent.
export function fechamentoRecusado() {
  return enviandoCrash;
}
