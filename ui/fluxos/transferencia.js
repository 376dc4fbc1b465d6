// What a download shows besides its sentence: the countdown of a wait before it tries again,
// counted each second on the page's clock, and under the sentence its pace and time left
// ("2,3 MB/s · faltam 1 min 40 s") over a moving window of the last seconds, said only once two
// seconds of the transfer have been seen, and never during a wait.
//
// Each download (the client's, the launcher's update, the repair's) keeps one
// `acompanharTransferencia(onde)` and tells it what its progress events say; the flow still draws
// its own screens. `onde` is where the download is drawn: the action column (the default) or the
// repair's dialog, each with its count of screens drawn, a way to write its sentence again while
// that screen shows, and the line under the sentence.

import { mostrarPrevisao, reescreverMensagem, telasDesenhadas } from '../desenho/acao.js';
import { anotar, leitura, novoRitmo, textoDoRitmo } from '../ritmo.js';
import * as T from '../textos.js';

export const NA_COLUNA = Object.freeze({
  telas: () => telasDesenhadas,
  reescrever: reescreverMensagem,
  mostrarRitmo: mostrarPrevisao,
});

const TIQUE_MS = 1000; // the pace is written again this often while nothing arrives

const agora = () => performance.now();

export function acompanharTransferencia(onde = NA_COLUNA) {
  let ritmo = novoRitmo();
  let total = 0;
  let tela = -1; // the screen the pace was last written under
  let tique = null;
  let contagem = null;

  function pararContagem() {
    clearTimeout(contagem);
    contagem = null;
  }

  function pararTique() {
    clearTimeout(tique);
    tique = null;
  }

  function escrever() {
    onde.mostrarRitmo(textoDoRitmo(leitura(ritmo, agora(), total)));
    tela = onde.telas();
  }

  // Written again each second while the same screen shows, so a stall is seen as one.
  function aCadaSegundo() {
    tique = null;
    if (tela !== onde.telas()) return;
    escrever();
    tique = setTimeout(aCadaSegundo, TIQUE_MS);
  }

  // A progress event of the transfer, right after the flow drew its screen.
  function avancou(feito, totalDado) {
    pararContagem();
    total = totalDado > 0 ? totalDado : 0;
    ritmo = anotar(ritmo, agora(), feito);
    escrever();
    if (!tique) tique = setTimeout(aCadaSegundo, TIQUE_MS);
  }

  // The transfer waits `segundos` before trying again; the flow has just drawn its screen with
  // `texto(segundos)`, which this counts down. The pace starts over after the wait.
  function esperando(segundos, texto) {
    pararContagem();
    pararTique();
    ritmo = novoRitmo();
    onde.mostrarRitmo(null);
    const dono = onde.telas();
    const fim = agora() + Math.max(0, segundos) * 1000;
    const passo = () => {
      const restam = Math.max(0, Math.ceil((fim - agora()) / 1000));
      if (!onde.reescrever(dono, texto(restam))) return;
      // the next change of the whole second, on the page's clock
      if (restam > 0) contagem = setTimeout(passo, fim - agora() - (restam - 1) * 1000);
    };
    if (segundos > 0) contagem = setTimeout(passo, fim - agora() - (Math.ceil(segundos) - 1) * 1000);
  }

  // A progress event that says the transfer waits before trying again (`nova_tentativa_em`):
  // the flow's screen is drawn with `desenhar(sentence)` and the wait counted down. Answers
  // whether the event was such a wait.
  function esperou(evento, desenhar) {
    if (evento?.nova_tentativa_em == null) return false;
    // no answer ever from the host is not a dropped connection
    const texto = evento.sem_conexao === true ? T.semConexao : T.conexaoCaiu;
    const segundos = Number(evento.nova_tentativa_em) || 0;
    desenhar(texto(segundos));
    esperando(segundos, texto);
    return true;
  }

  // The transfer is over (another phase, the end, a failure): nothing more under the sentence.
  function parou() {
    pararContagem();
    pararTique();
    ritmo = novoRitmo();
    if (tela === onde.telas()) onde.mostrarRitmo(null);
  }

  return Object.freeze({ avancou, esperou, parou });
}
