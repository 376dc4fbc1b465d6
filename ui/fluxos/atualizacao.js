// The launcher's own update at start-up, and its download progress.

import { perguntar, progresso } from '../desenho/acao.js';
import { anunciarPasso, esquecerPassos } from '../desenho/anuncio.js';
import { explicar, lerProgresso, mbDecimal } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { acompanharTransferencia } from './transferencia.js';

const transferencia = acompanharTransferencia();

// Looks for a new launcher and installs it. Goes on with `seguir` unless an install is under
// way (then the launcher closes and reopens on the new version).
export async function atualizarLauncher(seguir) {
  let nova = null;
  try {
    nova = await chamar('verificar_atualizacao');
  } catch {
    nova = null; // offline or no manifest: carry on with this version
  }
  if (!nova) return seguir();

  esquecerPassos();
  progresso(T.atualizandoPara(nova.versao), 0, null);
  try {
    await chamar('instalar_atualizacao');
  } catch (erro) {
    transferencia.parou();
    perguntar(T.atualizacaoFalhou(explicar(erro)), [T.CONTINUAR, seguir], null, true);
  }
}

export function progressoAtualizacao(evento) {
  const { feito, total, fracao } = lerProgresso(evento);
  if (transferencia.esperou(evento, (texto) => progresso(texto, fracao, null))) return;
  if (total > 0) {
    progresso(T.atualizando(mbDecimal(feito), mbDecimal(total)), fracao, null);
    anunciarPasso('atualizacao', fracao, T.atualizacaoConcluida);
  } else progresso(T.PREPARANDO_A_POCAO, 0, null);
  transferencia.avancou(feito, total);
}
