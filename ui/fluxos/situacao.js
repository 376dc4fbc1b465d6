// Reading the player's situation: the site, the servers, the account name, then either the
// queue state or the reason the player cannot play.

import { site, definirSite } from '../estado.js';
import { perguntar, ocupado } from '../desenho/acao.js';
import { explicar, sessaoAcabou, textoCheio } from '../formato.js';
import { chamar } from '../ponte.js';
import * as T from '../textos.js';
import { FECHAR, mostrarConta } from './comum.js';
import { pedirLogin } from './conta.js';
import { onFila } from './fila.js';
import { receberServidores } from './servidores.js';

function nomeDaConta(conta) {
  const candidatos = [conta?.discord?.usuario, conta?.discordUsuario, conta?.usuario];
  return candidatos.find(textoCheio) ?? null;
}

// Reads the situation. With `abrir`, a reserved slot starts the game at once.
export async function atualizar(abrir = false) {
  ocupado(T.CONSULTANDO);
  let situacao;
  try {
    situacao = await chamar('situacao');
  } catch (erro) {
    if (sessaoAcabou(erro)) pedirLogin(T.SESSAO_ACABOU);
    else perguntar(T.situacaoFalhou(explicar(erro)), [T.TENTAR_DE_NOVO, () => atualizar()], FECHAR, true);
    return;
  }
  const s = situacao && typeof situacao === 'object' ? situacao : {};
  if (textoCheio(s.site)) definirSite(s.site);
  receberServidores(s.servidores, s.servidor);
  mostrarConta(nomeDaConta(s.conta));
  if (s.jogar?.pode === true) {
    // No queue state at all means the site has no place in line for the player.
    await onFila(s.fila && typeof s.fila === 'object' ? s.fila : { estado: 'fora' }, abrir);
  } else {
    naoPode(s);
  }
}

function textoDaMatricula(matricula) {
  const texto = Object.hasOwn(T.ANALISE, matricula?.analise) ? T.ANALISE[matricula.analise] : null;
  if (texto) return texto;
  if (matricula?.ficha?.status === 'rascunho' && textoCheio(matricula?.ficha?.mensagemStaff)) {
    return T.FICHA_COM_AJUSTE;
  }
  return T.TERMINE_A_MATRICULA;
}

// The player may not play: blocked, enrolment pending, or the site's own reason.
function naoPode(situacao) {
  const jogar = situacao.jogar ?? {};
  if (jogar.motivo === 'bloqueada') {
    perguntar(textoCheio(jogar.mensagem) ? jogar.mensagem : T.CONTA_BLOQUEADA, FECHAR, null, true);
    return;
  }
  let texto = textoCheio(jogar.mensagem) ? jogar.mensagem : T.NAO_PODE;
  if (jogar.motivo === 'matricula_pendente') texto = textoDaMatricula(situacao.matricula);
  const deNovo = [T.ATUALIZAR, () => atualizar()];
  const abrirSite = async () => {
    try {
      await chamar('abrir_site', { url: site });
    } catch (erro) {
      // the browser did not open: show the address so the player can copy it
      perguntar(explicar(erro), [T.ABRIR_O_SITE, abrirSite], deNovo, true);
    }
  };
  perguntar(texto, [T.ABRIR_O_SITE, abrirSite], deNovo);
}
