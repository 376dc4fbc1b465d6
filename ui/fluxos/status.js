// The status line: the current server's status, read at start-up and every 30 seconds, and
// again whenever the server changes.

import { servidorAtual, servidores } from '../estado.js';
import { desenharStatus, desenharStatusIndisponivel } from '../desenho/topo.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';

const INTERVALO_STATUS = 30000;

export function vigiarStatus() {
  lerStatus();
  setInterval(lerStatus, INTERVALO_STATUS);
}

export async function lerStatus() {
  let resposta;
  try {
    resposta = await chamar('status_servidor');
    if (!resposta || typeof resposta !== 'object') throw new Error('status sem corpo');
  } catch {
    desenharStatusIndisponivel();
    return;
  }
  // an answer for a server that is no longer the current one predates a server change
  if (typeof resposta.servidor === 'string' && resposta.servidor !== servidorAtual) return;

  const online = resposta.online === true;
  const partes = [online ? T.ONLINE : T.OFFLINE];
  if (resposta.jogadores != null) partes.push(T.jogadores(resposta.jogadores, resposta.maximo));
  if (resposta.ping_ms != null) partes.push(T.ping(resposta.ping_ms));
  let texto = partes.join(T.SEPARADOR);
  if (servidores.length > 1 && servidorAtual !== 'principal') texto = T.statusDeTeste(texto);
  desenharStatus(online, texto, typeof resposta.endereco === 'string' ? resposta.endereco : '');
}
