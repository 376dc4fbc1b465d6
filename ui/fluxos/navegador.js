// The buttons beside the flow that open an address in the player's browser (Discord, the news
// on the site). Their failures never interrupt the flow: when no browser opens, the address goes
// to the clipboard and the small notice under the report button says so. An address the launcher
// refuses (outside the site) is left in silence, as the native side has already said no.

import { anunciarErro } from '../desenho/anuncio.js';
import { avisarNoRelato } from '../desenho/menu.js';
import { explicar } from '../formato.js';
import { chamar, copiar } from '../ponte.js';
import * as T from '../textos.js';

const AVISO_MS = 10000;

// The address a failed opening names ("… Abra este endereço: {}"), else `reserva`.
function enderecoDaFalha(erro, reserva) {
  const achado = /Abra este endereço: (\S+)\s*$/.exec(typeof erro?.mensagem === 'string' ? erro.mensagem : '');
  return achado ? achado[1] : reserva;
}

function avisar(texto) {
  avisarNoRelato(texto, AVISO_MS);
  anunciarErro(texto);
}

// Runs `comando` (abrir_site, abrir_discord) with `args`; `reserva` is the address it opens, when
// the page knows it.
export async function abrirNoNavegador(comando, args = {}, reserva = null) {
  try {
    await chamar(comando, args);
    return;
  } catch (erro) {
    if (erro?.codigo === 'endereco') return;
    const endereco = enderecoDaFalha(erro, reserva);
    if (!endereco) {
      avisar(explicar(erro));
      return;
    }
    try {
      await copiar(endereco);
      avisar(T.NAVEGADOR_NAO_ABRIU);
    } catch {
      avisar(explicar(erro)); // it names the address: the player can still type it
    }
  }
}
