// The launcher page. It only draws state and asks: every conversation with the site, the disk
// and the game happens on the native side, reached through window.morvala (invoke and listen),
// which the shell injects before this script runs.
//
// Sections: the bridge; the page's elements and state; drawing primitives; start-up; update and
// client install; account; situation and servers; queue and game; tabs; news; status; report
// menu and crash dialog; wiring.

// ---------------------------------------------------------------- bridge

function chamar(nome, args = {}) {
  return window.morvala.invoke(nome, args);
}

function ouvir(evento, tratar) {
  return window.morvala.listen(evento, tratar);
}

// ---------------------------------------------------------------- elements and state

const $ = (id) => document.getElementById(id);

const el = {
  topo: document.querySelector('.topo'),
  abaInicio: $('aba-inicio'),
  abaNoticias: $('aba-noticias'),
  noticiasTotal: $('noticias-total'),
  servidores: $('servidores'),
  status: $('status'),
  statusTexto: $('status-texto'),
  discord: $('discord'),
  ajustes: $('ajustes'),
  ajustesMenu: $('ajustes-menu'),
  menuCrash: $('menu-crash'),
  painelInicio: $('painel-inicio'),
  painelNoticias: $('painel-noticias'),
  destaqueRotulo: $('destaque-rotulo'),
  destaqueTitulo: $('destaque-titulo'),
  destaqueTexto: $('destaque-texto'),
  destaqueLink: $('destaque-link'),
  noticias: $('noticias'),
  noticiasVazio: $('noticias-vazio'),
  conta: $('conta'),
  contaNome: $('conta-nome'),
  trocar: $('trocar'),
  versao: $('versao'),
  mensagem: $('mensagem'),
  girando: $('girando'),
  progresso: $('progresso'),
  progressoBarra: $('progresso-barra'),
  primario: $('primario'),
  secundario: $('secundario'),
  janelaCrash: $('janela-crash'),
  crashX: $('crash-x'),
  crashTexto: $('crash-texto'),
  crashLista: $('crash-lista'),
  crashItens: $('crash-itens'),
  crashCampo: $('crash-campo'),
  crashNota: $('crash-nota'),
  crashProgresso: $('crash-progresso'),
  crashBarra: $('crash-barra'),
  crashMsg: $('crash-msg'),
  crashFechar: $('crash-fechar'),
  crashEnviar: $('crash-enviar'),
};

const SESSAO_ACABOU = 'A sua sessão no launcher acabou.';
const INTERVALO_STATUS = 30000;
const MIB = 1048576;

let site = ''; // address opened by "Abrir o site"
let estadoFila = null; // last queue state drawn: null, a queue word, or "jogo"
let abrindo = false; // the page started the game and waits for it to close
let servidorAtual = 'principal';
let servidores = [];

let enviandoCrash = false;
const loteCrash = { atual: 0, total: 0 };
let aberturaCrash = 0; // counts dialog openings, so a late list for an older opening is dropped
let urlDestaque = null;

// ---------------------------------------------------------------- drawing primitives

// Each action button remembers which action it carries, so that a handler that finishes after
// the button was given a new action does not re-enable the new one behind its back.
const vezDoBotao = new WeakMap();

// Sets a button to an action [text, handler], or hides it when there is none.
function definirBotao(botao, acao) {
  const vez = (vezDoBotao.get(botao) ?? 0) + 1;
  vezDoBotao.set(botao, vez);
  botao.onclick = null;
  if (!acao) {
    botao.hidden = true;
    return;
  }
  const [texto, fazer] = acao;
  botao.textContent = texto;
  botao.hidden = false;
  botao.disabled = false;
  botao.onclick = async () => {
    botao.disabled = true;
    try {
      await fazer();
    } catch {
      // every flow draws its own failures; a stray rejection must not leave the button dead
    } finally {
      if (vezDoBotao.get(botao) === vez) botao.disabled = false;
    }
  };
}

function escreverMensagem(texto, erro) {
  el.mensagem.textContent = texto;
  el.mensagem.classList.toggle('erro', erro);
}

function percentual(fracao) {
  const p = Math.round(Number(fracao) * 100);
  return Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
}

function desenharBarra(trilho, barra, p) {
  barra.style.width = `${p}%`;
  trilho.setAttribute('aria-valuenow', String(p));
}

// A question: a message with up to two buttons; the focus goes to the first button shown.
function perguntar(texto, primaria, secundaria, erro = false) {
  escreverMensagem(texto, erro);
  el.girando.hidden = true;
  el.progresso.hidden = true;
  definirBotao(el.primario, primaria);
  definirBotao(el.secundario, secundaria);
  if (primaria) el.primario.focus();
  else if (secundaria) el.secundario.focus();
  else el.mensagem.focus();
}

// Work under way: message, spinner and at most a secondary button (usually "Cancelar").
function ocupado(texto, secundaria) {
  escreverMensagem(texto, false);
  el.girando.hidden = false;
  el.progresso.hidden = true;
  definirBotao(el.primario, null);
  definirBotao(el.secundario, secundaria);
}

// Work with a known share done. The secondary button is left as it is when the argument is
// omitted (undefined), hidden when it is null, and set otherwise.
function progresso(texto, fracao, secundaria) {
  escreverMensagem(texto, false);
  el.girando.hidden = true;
  el.progresso.hidden = false;
  desenharBarra(el.progresso, el.progressoBarra, percentual(fracao));
  definirBotao(el.primario, null);
  if (secundaria !== undefined) definirBotao(el.secundario, secundaria);
}

function mostrarConta(nome) {
  el.conta.hidden = !nome;
  el.contaNome.textContent = nome ? `@${nome}` : '';
}

function explicar(erro) {
  if (erro && typeof erro.mensagem === 'string' && erro.mensagem) return erro.mensagem;
  return String(erro);
}

function sessaoAcabou(erro) {
  return erro?.status === 401;
}

function textoCheio(valor) {
  return typeof valor === 'string' && valor !== '';
}

// Megabytes (MiB) with one decimal and a decimal comma, as "1,2".
function mbDecimal(bytes) {
  return (Number(bytes) / MIB).toLocaleString('pt-BR', { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

function fecharLauncher() {
  chamar('fechar').catch(() => {});
}

const FECHAR = ['Fechar', fecharLauncher];

// ---------------------------------------------------------------- start-up

function falhaAoIniciar(erro) {
  perguntar(`O launcher não conseguiu iniciar. ${explicar(erro)}`, FECHAR, null, true);
}

async function iniciar() {
  try {
    const dados = await chamar('info');
    if (textoCheio(dados?.site)) site = dados.site;
    el.versao.textContent = `${dados?.nome} · launcher ${dados?.versao}`;

    el.trocar.addEventListener('click', trocar);
    el.discord.addEventListener('click', () => {
      chamar('abrir_discord').catch(() => {});
    });

    await ouvir('fila', (estado) => onFila(estado));
    await ouvir('jogo-fechou', jogoFechou);
    await ouvir('sessao-encerrada', () => pedirLogin(SESSAO_ACABOU));
    await ouvir('instalacao', progressoInstalacao);
    await ouvir('atualizacao', progressoAtualizacao);
    await ouvir('crash-envio', progressoCrash);

    lerStatus();
    setInterval(lerStatus, INTERVALO_STATUS);
    carregarNoticias();

    ocupado('Procurando atualização…');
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

// ---------------------------------------------------------------- launcher update and client install

// Looks for a new launcher and installs it. Goes on with `seguir` unless an install is under
// way (then the launcher closes and reopens on the new version).
async function atualizarLauncher(seguir) {
  let nova = null;
  try {
    nova = await chamar('verificar_atualizacao');
  } catch {
    nova = null; // offline or no manifest: carry on with this version
  }
  if (!nova) return seguir();

  progresso(`Atualizando para a versão ${nova.versao}…`, 0, null);
  try {
    await chamar('instalar_atualizacao');
  } catch (erro) {
    perguntar(
      `A atualização não foi instalada; o launcher segue na versão atual. ${explicar(erro)}`,
      ['Continuar', seguir],
      null,
      true,
    );
  }
}

function progressoAtualizacao(evento) {
  const feito = Number(evento?.feito) || 0;
  const total = Number(evento?.total) || 0;
  if (total > 0) {
    progresso(`Atualizando: ${mbDecimal(feito)} de ${mbDecimal(total)} MB.`, feito / total, null);
  } else {
    progresso('Preparando a poção…', 0, null);
  }
}

async function instalarCliente(seguir) {
  progresso('Preparando o download do multiplayer…', 0, ['Cancelar', () => chamar('cancelar_instalacao')]);
  try {
    await chamar('instalar_cliente');
  } catch (erro) {
    const repetir = () => instalarCliente(seguir);
    if (erro?.codigo === 'cancelado') {
      perguntar('Download pausado. Ao continuar, ele retoma de onde parou.', ['Continuar', repetir], FECHAR);
    } else {
      perguntar(`A instalação do multiplayer parou. ${explicar(erro)}`, ['Tentar de novo', repetir], FECHAR, true);
    }
    return;
  }
  await seguir();
}

// Draws the client install's progress; "Cancelar" stays as it is.
function progressoInstalacao(evento) {
  const feito = Number(evento?.feito) || 0;
  const total = Number(evento?.total) || 0;
  const fracao = total > 0 ? feito / total : 0;
  switch (evento?.fase) {
    case 'baixando':
      progresso(
        `Baixando o multiplayer do Hogwarts Legacy: ${Math.round(feito / MIB)} de ${Math.round(total / MIB)} MB.`,
        fracao,
      );
      break;
    case 'conferindo':
      progresso('Conferindo o arquivo baixado…', 1);
      break;
    case 'extraindo':
      progresso(`Instalando: ${Math.round(fracao * 100)}%.`, fracao);
      break;
    default:
      break; // "pronto": the install's continuation draws the next screen
  }
}

// ---------------------------------------------------------------- account

function pedirLogin(motivo) {
  estadoFila = null;
  mostrarConta(null);
  el.servidores.replaceChildren();
  el.servidores.hidden = true;
  marcarCabecalho();
  aplicarTrava();
  const texto = `${motivo ? `${motivo} ` : ''}Entre com o Discord da sua matrícula para jogar.`;
  perguntar(texto, ['Entrar com Discord', entrar], FECHAR);
}

async function entrar() {
  ocupado('Continue no navegador: entre com o Discord, se ele pedir, e clique em Confirmar.', [
    'Cancelar',
    () => chamar('cancelar_login'),
  ]);
  try {
    await chamar('entrar_com_discord');
  } catch (erro) {
    if (erro?.codigo === 'cancelado') pedirLogin();
    else perguntar(`O login não terminou. ${explicar(erro)}`, ['Tentar de novo', entrar], FECHAR, true);
    return;
  }
  await atualizar();
}

async function trocar() {
  ocupado('Saindo da conta…');
  try {
    await chamar('trocar_conta');
  } catch {
    // the key is deleted on the native side whatever the site said
  }
  pedirLogin();
}

function nomeDaConta(conta) {
  const candidatos = [conta?.discord?.usuario, conta?.discordUsuario, conta?.usuario];
  return candidatos.find(textoCheio) ?? null;
}

// ---------------------------------------------------------------- situation and servers

// Reads the player's situation. With `abrir`, a reserved slot starts the game at once.
async function atualizar(abrir = false) {
  ocupado('Consultando a sua matrícula…');
  let situacao;
  try {
    situacao = await chamar('situacao');
  } catch (erro) {
    if (sessaoAcabou(erro)) pedirLogin(SESSAO_ACABOU);
    else perguntar(`A sua matrícula não carregou. ${explicar(erro)}`, ['Tentar de novo', () => atualizar()], FECHAR, true);
    return;
  }
  const s = situacao && typeof situacao === 'object' ? situacao : {};
  if (textoCheio(s.site)) site = s.site;
  desenharServidores(s.servidores, s.servidor);
  mostrarConta(nomeDaConta(s.conta));
  if (s.jogar?.pode === true) {
    // No queue state at all means the site has no place in line for the player.
    await onFila(s.fila && typeof s.fila === 'object' ? s.fila : { estado: 'fora' }, abrir);
  } else {
    naoPode(s);
  }
}

const TEXTO_ANALISE = {
  aguardando: 'A sua ficha está em análise pela staff. A fila abre quando ela for aprovada.',
  entrevista:
    'Ficha pré-aprovada: falta a entrevista. Veja no Discord qual é a sala de voz e entre quando puder.',
  reprovada: 'A sua ficha foi reprovada. Veja no site o parecer da staff e quando você pode tentar de novo.',
};

function textoDaMatricula(matricula) {
  const texto = Object.hasOwn(TEXTO_ANALISE, matricula?.analise) ? TEXTO_ANALISE[matricula.analise] : null;
  if (texto) return texto;
  if (matricula?.ficha?.status === 'rascunho' && textoCheio(matricula?.ficha?.mensagemStaff)) {
    return 'A staff pediu um ajuste na sua ficha. Corrija no site e envie de novo.';
  }
  return 'Termine a sua matrícula no site. A fila abre quando a ficha for aprovada.';
}

// The player may not play: blocked, enrolment pending, or the site's own reason.
function naoPode(situacao) {
  const jogar = situacao.jogar ?? {};
  if (jogar.motivo === 'bloqueada') {
    perguntar(textoCheio(jogar.mensagem) ? jogar.mensagem : 'Esta conta está bloqueada.', FECHAR, null, true);
    return;
  }
  let texto = textoCheio(jogar.mensagem) ? jogar.mensagem : 'Você ainda não pode entrar no castelo.';
  if (jogar.motivo === 'matricula_pendente') texto = textoDaMatricula(situacao.matricula);
  const abrirSite = async () => {
    try {
      await chamar('abrir_site', { url: site });
    } catch (erro) {
      // the browser did not open: show the address so the player can copy it
      perguntar(explicar(erro), ['Abrir o site', abrirSite], ['Atualizar', () => atualizar()], true);
    }
  };
  perguntar(texto, ['Abrir o site', abrirSite], ['Atualizar', () => atualizar()]);
}

// With the server buttons shown, the Discord button keeps only its icon and the status takes
// a row of its own.
function marcarCabecalho() {
  const comServidores = !el.servidores.hidden;
  el.discord.classList.toggle('discord--icone', comServidores);
  el.topo.classList.toggle('topo--servidores', comServidores);
}

function desenharServidores(lista, atual) {
  servidores = Array.isArray(lista) ? [...lista] : [];
  const dado = textoCheio(atual);
  const mudou = dado && atual !== servidorAtual;
  if (dado) servidorAtual = atual;

  const botoes = servidores.map((entrada) => {
    const botao = document.createElement('button');
    botao.type = 'button';
    botao.className = 'tm-botao tm-botao--fantasma tm-botao--pequeno servidor';
    if (entrada?.teste === true) botao.classList.add('servidor--teste');
    botao.textContent = entrada?.teste === true ? 'Teste' : 'Castelo';
    botao.title = `${entrada?.nome} · ${entrada?.host}:${entrada?.porta}`;
    botao.dataset.id = String(entrada?.id);
    botao.addEventListener('click', () => escolherServidor(botao.dataset.id));
    return botao;
  });
  el.servidores.replaceChildren(...botoes);
  el.servidores.hidden = servidores.length < 2;
  marcarCabecalho();

  aplicarTrava();
  if (mudou) lerStatus();
}

// Server buttons work only while no queue place, game start or game holds the player.
function aplicarTrava() {
  const livre = !abrindo && [null, 'fora', 'reservada', 'reconexao'].includes(estadoFila);
  for (const botao of el.servidores.children) {
    botao.disabled = !livre;
    botao.setAttribute('aria-pressed', String(botao.dataset.id === servidorAtual));
  }
}

function definirEstadoFila(estado) {
  estadoFila = estado;
  aplicarTrava();
}

async function escolherServidor(id) {
  if (id === servidorAtual) return;
  try {
    if (estadoFila === 'reservada' || estadoFila === 'reconexao') {
      // the slot is on the old server: give it back first
      ocupado('Liberando a vaga…');
      const estado = await chamar('sair_da_fila');
      definirEstadoFila(textoCheio(estado?.estado) ? estado.estado : null);
    }
    await chamar('escolher_servidor', { id });
  } catch (erro) {
    if (sessaoAcabou(erro)) pedirLogin(SESSAO_ACABOU);
    else perguntar(explicar(erro), ['Atualizar', () => atualizar()], null, true);
    return;
  }
  servidorAtual = id;
  aplicarTrava();
  lerStatus();
  await atualizar();
}

// " principal" or " de teste" when there is a choice of servers, else nothing.
function fraseDoServidor() {
  if (servidores.length < 2) return '';
  const atual = servidores.find((entrada) => entrada?.id === servidorAtual);
  return atual?.teste === true ? ' de teste' : ' principal';
}

// ---------------------------------------------------------------- queue and game

async function onFila(estado, abrir = false) {
  if (abrindo || !estado || typeof estado !== 'object') return;
  const anterior = estadoFila;
  definirEstadoFila(textoCheio(estado.estado) ? estado.estado : null);

  switch (estado.estado) {
    case 'aguardando': {
      const posicao = Number(estado.posicao) > 0 ? `: posição ${estado.posicao}` : '';
      ocupado(
        `Você está na fila${posicao}. Deixe o launcher aberto: quando chegar a sua vez, o jogo abre sozinho.`,
        ['Sair da fila', sairDaFila],
      );
      chamar('acompanhar_fila').catch(() => {});
      return;
    }
    case 'reservada':
    case 'reconexao':
      pararFila();
      // A slot that came while the player waited opens the game; one found at start is offered.
      if (abrir || (estado.estado === 'reservada' && anterior === 'aguardando')) await abrirJogo(estado);
      else oferecerVaga(estado);
      return;
    case 'conectando':
    case 'conectado':
      pararFila();
      perguntar(
        'Você já está no castelo com esta conta. Se o jogo fechou, espere alguns segundos e clique em Atualizar.',
        ['Atualizar', () => atualizar()],
        FECHAR,
      );
      return;
    default:
      pararFila();
      perguntar(
        estado.motivo === 'removida'
          ? 'A staff tirou você da fila. Você pode entrar nela de novo.'
          : 'Matrícula em dia. Entre na fila para jogar.',
        ['Entrar na fila', entrarNaFila],
        FECHAR,
      );
  }
}

function pararFila() {
  chamar('parar_fila').catch(() => {});
}

function oferecerVaga(estado) {
  const frase = fraseDoServidor();
  const onde = frase ? ` no servidor${frase}` : '';
  const dica = servidores.length > 1 ? ' Para ir a outro servidor, escolha-o no topo (a vaga é liberada).' : '';
  const reconexao = estado.estado === 'reconexao';
  const texto = reconexao
    ? `A sua vaga no castelo${onde} está guardada por alguns minutos.`
    : `A sua vaga no castelo${onde} saiu!`;
  perguntar(
    texto + dica,
    [reconexao ? 'Voltar ao castelo' : 'Entrar no castelo', () => abrirJogo(estado)],
    ['Liberar a vaga', sairDaFila],
  );
}

async function entrarNaFila() {
  ocupado('Entrando na fila…');
  let estado;
  try {
    estado = await chamar('entrar_na_fila');
  } catch (erro) {
    if (sessaoAcabou(erro)) pedirLogin(SESSAO_ACABOU);
    else if (erro?.status >= 400) perguntar(explicar(erro), ['Atualizar', () => atualizar()], FECHAR, true);
    else perguntar(`Você não entrou na fila. ${explicar(erro)}`, ['Tentar de novo', entrarNaFila], FECHAR, true);
    return;
  }
  // An answer without a queue state says nothing about the line: ask the situation instead.
  if (!estado || typeof estado !== 'object') await atualizar();
  else await onFila(estado);
}

async function sairDaFila() {
  ocupado('Saindo da fila…');
  let estado;
  try {
    estado = await chamar('sair_da_fila');
  } catch (erro) {
    if (sessaoAcabou(erro)) pedirLogin(SESSAO_ACABOU);
    else perguntar(`A saída da fila não foi confirmada. ${explicar(erro)}`, ['Atualizar', () => atualizar()], FECHAR, true);
    return;
  }
  if (!estado || typeof estado !== 'object') await atualizar();
  else await onFila(estado);
}

async function abrirJogo(estado) {
  abrindo = true;
  aplicarTrava();
  ocupado(
    estado?.estado === 'reconexao'
      ? 'A sua vaga foi guardada. Abrindo o jogo para você voltar ao castelo…'
      : 'A sua vaga no castelo saiu! Abrindo o jogo…',
  );
  try {
    await chamar('abrir_jogo');
  } catch (erro) {
    abrindo = false;
    aplicarTrava();
    const deNovo = ['Tentar de novo', () => atualizar(true)];
    if (sessaoAcabou(erro)) {
      pedirLogin(SESSAO_ACABOU);
    } else if (erro?.codigo === 'sem_cliente') {
      // the client was removed: install it, then the situation starts the game if the slot holds
      await instalarCliente(() => atualizar(true));
    } else if (erro?.codigo === 'jogo_aberto') {
      perguntar(
        'O jogo já está aberto e volta ao castelo sozinho. Se ele travou, feche o jogo e clique em Tentar de novo.',
        deNovo,
        FECHAR,
      );
    } else {
      perguntar(`O jogo não abriu. ${explicar(erro)}`, deNovo, FECHAR, true);
    }
    return;
  }
  definirEstadoFila('jogo');
  perguntar(
    'O jogo está abrindo. O multiplayer (ArcaneMP) prepara o Hogwarts Legacy e entra no castelo sozinho. O launcher fecha assim que o jogo abrir.',
    FECHAR,
    null,
  );
}

function jogoFechou(evento) {
  if (estadoFila !== 'jogo') return; // not a game this page started
  const conectou = evento?.conectou === true;
  const saiu = evento?.saiu === true;
  abrindo = false;
  definirEstadoFila(saiu ? 'fora' : conectou ? 'reconexao' : null);
  if (conectou) {
    perguntar(
      'O jogo fechou. A sua vaga fica guardada por alguns minutos, caso queira voltar ao castelo.',
      ['Voltar ao castelo', () => atualizar(true)],
      FECHAR,
    );
  } else if (saiu) {
    perguntar(
      'O jogo fechou antes de entrar no castelo, então a sua vaga foi liberada. Entre na fila de novo quando quiser jogar.',
      ['Entrar na fila', entrarNaFila],
      FECHAR,
    );
  } else {
    perguntar('O jogo fechou antes de entrar no castelo.', ['Atualizar', () => atualizar()], FECHAR);
  }
}

// ---------------------------------------------------------------- tabs

const abas = [
  { aba: el.abaInicio, painel: el.painelInicio },
  { aba: el.abaNoticias, painel: el.painelNoticias },
];

function escolherAba(indice, focar) {
  abas.forEach(({ aba, painel }, i) => {
    const escolhida = i === indice;
    aba.setAttribute('aria-selected', String(escolhida));
    aba.tabIndex = escolhida ? 0 : -1;
    painel.hidden = !escolhida;
  });
  if (focar) abas[indice].aba.focus();
}

function teclaNasAbas(evento) {
  const atual = abas.findIndex(({ aba }) => aba === evento.currentTarget);
  let proxima;
  if (evento.key === 'ArrowRight') proxima = (atual + 1) % abas.length;
  else if (evento.key === 'ArrowLeft') proxima = (atual - 1 + abas.length) % abas.length;
  else return;
  evento.preventDefault();
  escolherAba(proxima, true);
}

// ---------------------------------------------------------------- news

// "2025-03-05" as "5 de mar de 2025"; empty when the text is not a date.
function dataCurta(data) {
  const quando = new Date(`${data}T12:00:00`);
  if (typeof data !== 'string' || Number.isNaN(quando.getTime())) return '';
  return quando.toLocaleDateString('pt-BR', { day: 'numeric', month: 'short', year: 'numeric' }).replaceAll('.', '');
}

function abrirNoSite(url) {
  chamar('abrir_site', { url }).catch(() => {}); // an address outside the site is refused natively
}

function itemDeNoticia(item) {
  const botao = document.createElement('button');
  botao.type = 'button';
  botao.className = 'noticia';

  const meta = document.createElement('span');
  meta.className = 'noticia__meta';
  const categoria = document.createElement('strong');
  categoria.textContent = textoCheio(item?.categoria) ? item.categoria : 'Notícia';
  meta.append(categoria, ` · ${dataCurta(item?.data)}`);

  const titulo = document.createElement('h3');
  titulo.className = 'noticia__titulo';
  titulo.textContent = item?.titulo ?? '';

  const resumo = document.createElement('p');
  resumo.className = 'noticia__resumo';
  resumo.textContent = item?.resumo ?? '';

  botao.append(meta, titulo, resumo);
  if (textoCheio(item?.url)) botao.addEventListener('click', () => abrirNoSite(item.url));
  else botao.disabled = true;

  const entrada = document.createElement('li');
  entrada.append(botao);
  return entrada;
}

async function carregarNoticias() {
  let lista;
  try {
    lista = await chamar('noticias');
  } catch {
    lista = []; // no internet or no feed: the highlight keeps its texts about the community
  }
  if (!Array.isArray(lista)) lista = [];

  el.noticias.replaceChildren(...lista.map(itemDeNoticia));
  el.noticiasVazio.hidden = lista.length > 0;
  el.noticiasTotal.hidden = lista.length === 0;
  el.noticiasTotal.textContent = lista.length > 0 ? String(lista.length) : '';

  const primeira = lista[0];
  if (!primeira) return;
  el.destaqueRotulo.textContent = `Última notícia · ${dataCurta(primeira.data)}`;
  el.destaqueTitulo.textContent = primeira.titulo ?? '';
  el.destaqueTexto.textContent = primeira.resumo ?? '';
  urlDestaque = textoCheio(primeira.url) ? primeira.url : null;
  el.destaqueLink.hidden = !urlDestaque;
}

// ---------------------------------------------------------------- status

async function lerStatus() {
  let resposta;
  try {
    resposta = await chamar('status_servidor');
    if (!resposta || typeof resposta !== 'object') throw new Error('status sem corpo');
  } catch {
    el.status.classList.remove('online');
    el.status.classList.add('offline');
    el.statusTexto.textContent = 'Status indisponível';
    return;
  }
  // an answer for a server that is no longer the current one predates a server change
  if (typeof resposta.servidor === 'string' && resposta.servidor !== servidorAtual) return;

  const online = resposta.online === true;
  el.status.classList.toggle('online', online);
  el.status.classList.toggle('offline', !online);

  const partes = [online ? 'Online' : 'Offline'];
  if (resposta.jogadores != null) partes.push(`${resposta.jogadores}/${resposta.maximo ?? '?'} jogadores`);
  if (resposta.ping_ms != null) partes.push(`${resposta.ping_ms} ms`);
  let texto = partes.join(' · ');
  if (servidores.length > 1 && servidorAtual !== 'principal') texto = `Teste · ${texto}`;
  el.statusTexto.textContent = texto;
  el.status.title = typeof resposta.endereco === 'string' ? resposta.endereco : '';
}

// ---------------------------------------------------------------- report menu

function abrirMenu() {
  el.ajustesMenu.hidden = false;
  el.ajustes.setAttribute('aria-expanded', 'true');
  el.menuCrash.focus();
}

function fecharMenu() {
  el.ajustesMenu.hidden = true;
  el.ajustes.setAttribute('aria-expanded', 'false');
}

function alternarMenu() {
  if (el.ajustesMenu.hidden) abrirMenu();
  else fecharMenu();
}

function teclaNoMenu(evento) {
  if (evento.key !== 'Escape') return;
  evento.preventDefault();
  fecharMenu();
  el.ajustes.focus();
}

function cliqueFora(evento) {
  if (el.ajustesMenu.hidden) return;
  if (el.ajustes.contains(evento.target) || el.ajustesMenu.contains(evento.target)) return;
  fecharMenu();
}

// ---------------------------------------------------------------- crash dialog

// A crash's local date as "5 de mar, 14:03", or its id when the time is unknown.
function nomeDoCrash(crash) {
  const quando = Number(crash?.quando);
  if (!quando) return String(crash?.id);
  return new Date(quando)
    .toLocaleString('pt-BR', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' })
    .replaceAll('.', '');
}

function avisoCrash(texto, estilo) {
  el.crashMsg.textContent = texto;
  el.crashMsg.classList.toggle('erro', estilo === 'erro');
  el.crashMsg.classList.toggle('ok', estilo === 'ok');
}

function caixasDeCrash() {
  return [...el.crashItens.querySelectorAll('input[type="checkbox"]')];
}

function logado() {
  return !el.conta.hidden;
}

function atualizarEnviar() {
  const n = caixasDeCrash().filter((caixa) => caixa.checked).length;
  el.crashEnviar.textContent = n > 1 ? `Enviar ${n} crashes` : 'Enviar';
  el.crashEnviar.disabled = n === 0 || !logado();
}

const rotuloDaCaixa = new WeakMap();

function marcarEnviado(caixa) {
  const rotulo = rotuloDaCaixa.get(caixa);
  if (!rotulo || rotulo.querySelector('.crash__enviado')) return;
  const marca = document.createElement('span');
  marca.className = 'crash__enviado';
  marca.textContent = 'enviado';
  rotulo.append(marca);
}

function itemDeCrash(crash, indice) {
  const linha = document.createElement('div');
  linha.className = 'crash__item';

  const caixa = document.createElement('input');
  caixa.type = 'checkbox';
  caixa.id = `crash-${indice}`;
  caixa.value = String(crash?.id);
  caixa.dataset.nome = nomeDoCrash(crash);
  caixa.addEventListener('change', atualizarEnviar);

  const rotulo = document.createElement('label');
  rotulo.htmlFor = caixa.id;
  rotulo.append(caixa.dataset.nome);
  rotuloDaCaixa.set(caixa, rotulo);
  if (textoCheio(crash?.erro)) {
    const erro = document.createElement('span');
    erro.className = 'crash__erro';
    erro.textContent = ` · ${crash.erro}`;
    rotulo.append(erro);
  }

  linha.append(caixa, rotulo);
  if (crash?.enviado === true) marcarEnviado(caixa);
  return linha;
}

async function abrirCrash() {
  fecharMenu();
  const abertura = ++aberturaCrash;
  avisoCrash('', null);
  el.crashLista.hidden = true;
  el.crashCampo.hidden = true;
  el.crashEnviar.hidden = true;
  el.crashProgresso.hidden = true;
  el.crashFechar.textContent = 'Cancelar';
  el.crashTexto.textContent = 'Procurando os crashes do jogo…';
  if (!el.janelaCrash.open) el.janelaCrash.showModal();

  let lista;
  try {
    lista = await chamar('crashes');
  } catch (erro) {
    if (abertura !== aberturaCrash) return;
    el.crashTexto.textContent = `Não deu para ler a pasta de crashes. ${explicar(erro)}`;
    return;
  }
  if (abertura !== aberturaCrash) return;
  if (!Array.isArray(lista) || lista.length === 0) {
    el.crashTexto.textContent = 'Nenhum crash no computador. Quando o jogo fechar com erro, o relatório aparece aqui.';
    return;
  }

  el.crashTexto.textContent = 'Marque um ou mais crashes. O mais recente costuma ser o de agora.';
  el.crashItens.replaceChildren(...lista.map(itemDeCrash));
  const caixas = caixasDeCrash();
  const inicial = Math.max(0, lista.findIndex((crash) => crash?.enviado !== true));
  caixas[inicial].checked = true;

  el.crashLista.hidden = false;
  el.crashCampo.hidden = false;
  el.crashEnviar.hidden = false;
  atualizarEnviar();
  if (!logado()) avisoCrash('Entre com o Discord no launcher para mandar o crash.', 'erro');
  caixas[inicial].focus();
}

function travarCrash(travar) {
  enviandoCrash = travar;
  el.crashFechar.disabled = travar;
  el.crashX.disabled = travar;
  el.crashNota.disabled = travar;
  for (const caixa of caixasDeCrash()) caixa.disabled = travar;
  if (travar) el.crashEnviar.disabled = true;
}

function barraDeEnvio(p) {
  desenharBarra(el.crashProgresso, el.crashBarra, p);
}

// Sends the ticked crashes one after another; stops at the first that fails.
async function enviarCrash() {
  const caixas = caixasDeCrash().filter((caixa) => caixa.checked);
  if (caixas.length === 0 || enviandoCrash) return;
  const n = caixas.length;

  travarCrash(true);
  el.crashProgresso.hidden = false;
  barraDeEnvio(0);
  let novos = 0;
  let repetidos = 0;

  for (let i = 1; i <= n; i++) {
    const caixa = caixas[i - 1];
    loteCrash.atual = i;
    loteCrash.total = n;
    avisoCrash(n > 1 ? `Crash ${i} de ${n}: juntando os arquivos…` : 'Juntando os arquivos do crash…', null);
    try {
      const repetido = await chamar('enviar_crash', { id: caixa.value, nota: el.crashNota.value });
      if (repetido === true) repetidos++;
      else novos++;
      marcarEnviado(caixa);
    } catch (erro) {
      travarCrash(false);
      el.crashProgresso.hidden = true;
      atualizarEnviar();
      const feitos = novos + repetidos;
      const prefixo = feitos > 0 ? `${feitos} de ${n} enviados. ` : '';
      if (sessaoAcabou(erro)) {
        el.crashEnviar.disabled = true;
        avisoCrash(`${prefixo}A sua sessão no launcher acabou: entre com o Discord de novo e tente outra vez.`, 'erro');
        pedirLogin(SESSAO_ACABOU);
      } else {
        const qual = n > 1 ? `O de ${caixa.dataset.nome} não foi. ` : 'O crash não foi enviado. ';
        avisoCrash(`${prefixo}${qual}${explicar(erro)}`, 'erro');
      }
      // the ones before the failed crash went: a new press sends only what is left
      for (const enviada of caixas.slice(0, i - 1)) enviada.checked = false;
      atualizarEnviar();
      return;
    }
  }

  travarCrash(false);
  el.crashProgresso.hidden = true;
  let texto;
  if (n === 1) {
    texto =
      repetidos === 1
        ? 'Esse crash já tinha sido enviado. A staff já está com ele.'
        : 'Crash enviado. Obrigado! A staff vai dar uma olhada.';
  } else {
    const ja = repetidos === 1 ? '1 já tinha ido' : `${repetidos} já tinham ido`;
    texto = `${n} crashes enviados${repetidos > 0 ? ` (${ja})` : ''}. Obrigado! A staff vai dar uma olhada.`;
  }
  avisoCrash(texto, 'ok');
  el.crashNota.value = '';
  el.crashEnviar.hidden = true;
  el.crashFechar.textContent = 'Fechar';
  el.crashFechar.focus();
}

// Upload progress of the current crash, as one share of a bar for the whole batch.
function progressoCrash(evento) {
  const feito = Number(evento?.feito) || 0;
  const total = Number(evento?.total) || 0;
  const i = loteCrash.atual;
  const n = loteCrash.total;
  const fatia = total > 0 ? feito / total : 0;
  barraDeEnvio(percentual((Math.max(i, 1) - 1 + fatia) / Math.max(n, 1)));
  const qual = n > 1 ? `Crash ${i} de ${n}: ` : '';
  if (feito >= total) avisoCrash(`${qual}esperando o site confirmar…`, null);
  else avisoCrash(`${qual || 'Enviando: '}${mbDecimal(feito)} de ${mbDecimal(total)} MB.`, null);
}

function fecharCrash() {
  el.janelaCrash.close();
}

// Escape closes the dialog, except while a batch is being sent.
function recusarFechamento(evento) {
  if (enviandoCrash) evento.preventDefault();
}

// The locked controls lose the focus, so Escape may arrive from outside the dialog: catch it
// on the whole document before the browser turns it into a close request.
function teclaNoCrash(evento) {
  if (evento.key === 'Escape' && enviandoCrash) evento.preventDefault();
}

// ---------------------------------------------------------------- wiring

function ligarPagina() {
  for (const { aba } of abas) {
    aba.addEventListener('click', (evento) => escolherAba(abas.findIndex((a) => a.aba === evento.currentTarget), false));
    aba.addEventListener('keydown', teclaNasAbas);
  }
  el.destaqueLink.addEventListener('click', () => {
    if (urlDestaque) abrirNoSite(urlDestaque);
  });

  el.ajustes.addEventListener('click', alternarMenu);
  el.ajustesMenu.addEventListener('keydown', teclaNoMenu);
  document.addEventListener('click', cliqueFora);
  el.menuCrash.addEventListener('click', abrirCrash);

  el.crashFechar.addEventListener('click', fecharCrash);
  el.crashX.addEventListener('click', fecharCrash);
  el.crashEnviar.addEventListener('click', enviarCrash);
  el.janelaCrash.addEventListener('cancel', recusarFechamento);
  document.addEventListener('keydown', teclaNoCrash, true);
  el.janelaCrash.addEventListener('close', () => el.ajustes.focus());
}

ligarPagina();
iniciar();
