// The multiplayer client's install, with pause and resume, and its progress.

import { perguntar, progresso } from '../desenho/acao.js';
import { anunciarPasso, esquecerPassos } from '../desenho/anuncio.js';
import { explicar, lerProgresso, mbInteiro } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { FECHAR } from './comum.js';
import { acompanharTransferencia } from './transferencia.js';
import { progressoReparo } from './verificacao.js';

const transferencia = acompanharTransferencia();

// Installs the client, then goes on with `seguir`. A pause or a failure asks the player, and
// going on installs again with the same continuation.
export async function instalarCliente(seguir) {
  esquecerPassos();
  transferencia.parou();
  progresso(T.PREPARANDO_DOWNLOAD, 0, [T.CANCELAR, () => chamar('cancelar_instalacao')]);
  try {
    await chamar('instalar_cliente');
  } catch (erro) {
    transferencia.parou();
    const repetir = () => instalarCliente(seguir);
    if (erro?.codigo === 'cancelado') {
      perguntar(T.DOWNLOAD_PAUSADO, [T.CONTINUAR, repetir], FECHAR);
    } else {
      perguntar(T.instalacaoParou(explicar(erro)), [T.TENTAR_DE_NOVO, repetir], FECHAR, true);
    }
    return;
  }
  transferencia.parou();
  await seguir();
}

// Draws the install's progress; "Cancelar" stays as it is. Each phase is heard at every 10 %.
export function progressoInstalacao(evento) {
  const { feito, total, fracao } = lerProgresso(evento);
  switch (evento?.fase) {
    case 'baixando':
      if (!transferencia.esperou(evento, (texto) => progresso(texto, fracao))) {
        progresso(T.baixando(mbInteiro(feito), mbInteiro(total)), fracao);
        transferencia.avancou(feito, total);
        anunciarPasso('baixando', fracao, T.downloadConcluido);
      }
      break;
    case 'conferindo':
      transferencia.parou();
      progresso(T.CONFERINDO, 1);
      anunciarPasso('conferindo', 1, () => T.CONFERINDO);
      break;
    case 'extraindo':
      transferencia.parou();
      progresso(T.instalando(Math.round(fracao * 100)), fracao);
      anunciarPasso('extraindo', fracao, T.instalacaoConcluida);
      break;
    case 'reparando':
      progressoReparo(evento); // the repair of a few files, drawn in its dialog
      break;
    default:
      transferencia.parou();
      break; // "pronto": the install's continuation draws the next screen
  }
}
