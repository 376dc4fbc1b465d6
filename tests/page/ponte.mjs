// Test harness for the launcher page: headless Chromium (Debian's) through playwright-core,
// the page served by servidor.mjs with its Content-Security-Policy, and a scripted bridge that
// stands in for the native side. The bridge records every invoke, answers each command as the
// test says (a value, a failure, an answer held until the test releases it, or a function of the
// arguments) and can push events to the page.
//
// To prove that something did not happen, a test waits for a signal instead of a while: the
// page having received an answer (`respondido`), after which everything the page does about it
// has run, or a later event having been drawn; then it checks what the page did.
//
// Every page opened here is watched: a Content-Security-Policy violation, a console error, an
// uncaught exception, a failed command nobody was waiting for, or a request outside the local
// server fails the test when it ends.

import assert from 'node:assert/strict';
import { after } from 'node:test';
import { chromium } from 'playwright-core';
import { servirUi } from './servidor.mjs';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const ESPERA_MS = 4000;

// ---------------------------------------------------------------- answers

class Falha {
  constructor(status, codigo, mensagem) {
    this.erro = { status, codigo, mensagem };
  }
}

// A command failure as the native side sends it: { status, codigo, mensagem }.
export function falha(status, codigo, mensagem) {
  return new Falha(status, codigo, mensagem);
}

// The answers of a healthy launcher: one server, signed in, enrolment fine, out of the queue.
export function situacao(extra = {}) {
  return {
    site: 'https://morvala.test',
    conta: { discord: { usuario: 'lumos' } },
    jogar: { pode: true },
    matricula: { analise: 'aprovada' },
    servidores: [{ id: 'principal', nome: 'Morvala', host: 'jogo.morvala.test', porta: 7777, teste: false }],
    servidor: 'principal',
    fila: { estado: 'fora' },
    ...extra,
  };
}

export const DOIS_SERVIDORES = [
  { id: 'principal', nome: 'Morvala', host: 'jogo.morvala.test', porta: 7777, teste: false },
  { id: 'teste', nome: 'Morvala Teste', host: 'teste.morvala.test', porta: 7778, teste: true },
];

export function padroes() {
  return {
    info: { nome: 'Morvala', versao: '0.5.4', servidor: 'jogo.morvala.test:7777', site: 'https://morvala.test' },
    fechar: null,
    abrir_site: null,
    abrir_discord: null,
    verificar_atualizacao: null,
    instalar_atualizacao: null,
    cliente_instalado: true,
    instalar_cliente: null,
    cancelar_instalacao: null,
    tem_conta: true,
    entrar_com_discord: null,
    cancelar_login: null,
    trocar_conta: null,
    situacao: situacao(),
    escolher_servidor: (args) => ({ id: args.id }),
    entrar_na_fila: { estado: 'aguardando', posicao: 4 },
    sair_da_fila: { estado: 'fora' },
    acompanhar_fila: null,
    parar_fila: null,
    avisar: false,
    abrir_jogo: { pid: 4242, jogo: 'C:\\Jogos\\Hogwarts Legacy' },
    noticias: [],
    status_servidor: {
      online: true,
      jogadores: 12,
      maximo: 64,
      ping_ms: 38,
      endereco: 'jogo.morvala.test:7777',
      servidor: 'principal',
    },
    crashes: [],
    enviar_crash: false,
    diagnostico: 'Morvala Launcher 0.5.4\nSistema: Windows 10.0.22631 x86_64\n',
    // Not a command: the bridge's clipboard, recorded as a call with the text in `texto`.
    copiar: null,
  };
}

// Commands that run beside the main flow; left out of the main flow's call order.
export const PARALELOS = ['status_servidor', 'noticias', 'avisar'];

class Ponte {
  constructor(pagina, respostas) {
    this.pagina = pagina;
    this.padrao = { ...padroes(), ...respostas };
    this.proximas = new Map();
    this.chamadas = [];
    this.assinaturas = [];
    this.inscricoes = [];
    this.esperas = [];
  }

  // Sets the standing answer of a command.
  responder(nome, resposta) {
    this.padrao[nome] = resposta;
  }

  // Queues one-shot answers for the next calls of a command, before the standing answer.
  proxima(nome, ...respostas) {
    if (!this.proximas.has(nome)) this.proximas.set(nome, []);
    this.proximas.get(nome).push(...respostas);
  }

  // The next call of the command stays unanswered until the test settles it.
  segurar(nome) {
    let resolver;
    const promessa = new Promise((r) => {
      resolver = r;
    });
    this.proxima(nome, () => promessa);
    return {
      resolver: (valor) => resolver(valor),
      falhar: (status, codigo, mensagem) => resolver(falha(status, codigo, mensagem)),
    };
  }

  async atender(nome, args) {
    this.chamadas.push({ nome, args });
    for (const espera of [...this.esperas]) espera();
    const fila = this.proximas.get(nome);
    let resposta = fila?.length ? fila.shift() : this.padrao[nome];
    if (resposta === undefined) {
      return { ok: false, erro: { status: 0, codigo: 'launcher', mensagem: `Comando desconhecido: ${nome}` } };
    }
    if (typeof resposta === 'function') resposta = await resposta(args);
    if (resposta instanceof Falha) return { ok: false, erro: resposta.erro };
    return { ok: true, valor: resposta ?? null };
  }

  nomes(excluir = PARALELOS) {
    return this.chamadas.map((c) => c.nome).filter((n) => !excluir.includes(n));
  }

  contar(nome) {
    return this.chamadas.filter((c) => c.nome === nome).length;
  }

  // Waits until the page has received the answer to the `vezes`-th call of the command. By then
  // the page has done everything that answer leads to, up to its next wait on the native side,
  // and every command it asked for meanwhile is in `chamadas`.
  async respondido(nome, vezes = 1) {
    await esperarIgual(
      () => this.pagina.evaluate((n) => window.__ponteRespondidas[n] ?? 0, nome).then((r) => Math.min(r, vezes)),
      vezes,
      `respostas de "${nome}" recebidas pela página`,
    );
    await this.emDia();
  }

  // Waits until `chamadas` holds every command the page has asked for so far.
  async emDia() {
    const pedidas = await this.pagina.evaluate(() => window.__ponteVistas.length);
    await esperarIgual(() => Math.min(this.chamadas.length, pedidas), pedidas, 'chamadas registradas');
  }

  // Waits until the command has been called `vezes` times in all.
  async chamado(nome, vezes = 1) {
    const inicio = Date.now();
    while (this.contar(nome) < vezes) {
      if (Date.now() - inicio > ESPERA_MS) {
        assert.fail(`"${nome}" chamado ${this.contar(nome)} vez(es), esperado ${vezes}; chamadas: ${this.nomes([]).join(', ')}`);
      }
      await new Promise((acordar) => {
        this.esperas.push(acordar);
        setTimeout(acordar, 50);
      }).finally(() => {
        this.esperas = [];
      });
    }
  }

  // Pushes an event to the page's listeners, as the native side does.
  async emitir(evento, payload = null) {
    await this.pagina.evaluate(([e, p]) => window.__ponteEmitir(e, p), [evento, payload]);
  }
}

// Runs in the page before any of its scripts: the scripted bridge and the policy watcher.
function scriptDaPonte() {
  // what the page's announcers said, in order: [region, text] with region "polido" or "erro"
  window.__anuncios = [];
  new MutationObserver((mudancas) => {
    const regioes = new Set(mudancas.map((m) => (m.target.nodeType === Node.TEXT_NODE ? m.target.parentElement : m.target)));
    for (const regiao of regioes) {
      if (regiao?.id === 'anuncio') window.__anuncios.push(['polido', regiao.textContent.trim()]);
      if (regiao?.id === 'anuncio-erro') window.__anuncios.push(['erro', regiao.textContent.trim()]);
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
  window.__violacoes = [];
  document.addEventListener('securitypolicyviolation', (e) => {
    window.__violacoes.push(`${e.violatedDirective} ${e.blockedURI}`);
  });
  window.__ponteVistas = []; // every command the page asked for, in order, as it asked
  window.__ponteRespondidas = {}; // answers the page has received, per command
  window.__ponteSemTratamento = []; // failures of calls that nobody was waiting on
  // A promise that knows whether anyone waits on it (await, then or catch all go through then),
  // so a failure the page would leave unhandled is caught as it is delivered.
  class Vigiada extends Promise {
    then(...tratadores) {
      this.tratada = true;
      return super.then(...tratadores);
    }
  }
  const ouvintes = new Map();
  const invoke = (nome, args = {}) => {
    window.__ponteVistas.push(nome);
    let resolver;
    let rejeitar;
    const promessa = new Vigiada((r, j) => {
      resolver = r;
      rejeitar = j;
    });
    window.__ponteInvocar(nome, args).then((resposta) => {
      window.__ponteRespondidas[nome] = (window.__ponteRespondidas[nome] ?? 0) + 1;
      if (resposta.ok) {
        resolver(resposta.valor);
        return;
      }
      if (!promessa.tratada) window.__ponteSemTratamento.push(`${nome}: ${resposta.erro.mensagem}`);
      rejeitar(resposta.erro);
    });
    return promessa;
  };
  const listen = async (evento, tratar) => {
    if (!ouvintes.has(evento)) ouvintes.set(evento, new Set());
    ouvintes.get(evento).add(tratar);
    await window.__ponteOuvir(evento);
    return () => ouvintes.get(evento).delete(tratar);
  };
  const copiar = (texto) => invoke('copiar', { texto: String(texto) });
  Object.defineProperty(window, 'morvala', { value: Object.freeze({ invoke, listen, copiar }) });
  window.__ponteEmitir = (evento, payload) => {
    for (const tratar of [...(ouvintes.get(evento) ?? [])]) tratar(payload);
  };
}

// ---------------------------------------------------------------- browser and pages

let navegador = null;
let servidor = null;

async function recursos() {
  if (!servidor) servidor = await servirUi();
  if (!navegador) {
    navegador = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    });
  }
  return { navegador, servidor };
}

// Closes the browser and the server; test files get it as an `after` hook, other scripts
// (the screenshots) call it themselves.
export async function liberarRecursos() {
  await navegador?.close();
  await servidor?.fechar();
  navegador = null;
  servidor = null;
}

if (process.env.NODE_TEST_CONTEXT || process.argv[1]?.endsWith('.test.mjs')) after(liberarRecursos);

export function origem() {
  return servidor?.origem;
}

// Opens the page with a scripted bridge, runs `corpo({ pagina, ponte })` and then checks that
// nothing broke the page's rules. Options: respostas (command → answer), tamanho
// ({ width, height }), movimentoReduzido, relogio (installs a fake clock before loading),
// semVerificar (the body inspects `problemas` itself instead), preparar (called with the bridge
// before the page loads; what it returns reaches the body as `preparado`).
export async function comPagina(opcoes, corpo) {
  const { navegador: n, servidor: s } = await recursos();
  const contexto = await n.newContext({
    viewport: opcoes.tamanho ?? { width: 960, height: 600 },
    locale: 'pt-BR',
    timezoneId: 'America/Sao_Paulo',
    reducedMotion: opcoes.movimentoReduzido ? 'reduce' : 'no-preference',
  });
  const pagina = await contexto.newPage();
  const ponte = new Ponte(pagina, opcoes.respostas ?? {});
  const problemas = [];
  pagina.on('console', (m) => {
    if (m.type() === 'error' || /Content Security Policy/i.test(m.text())) problemas.push(`console: ${m.text()}`);
  });
  pagina.on('pageerror', (e) => problemas.push(`exceção: ${e.message}`));
  pagina.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(`${s.origem}/`) && !url.startsWith('data:')) problemas.push(`pedido externo: ${url}`);
  });
  await pagina.exposeBinding('__ponteInvocar', (_fonte, nome, args) => ponte.atender(nome, args));
  // A subscription takes a moment, so a page that does not wait for one before the next shows
  // up as interleaved "+name"/"-name" marks in `ponte.inscricoes`.
  await pagina.exposeBinding('__ponteOuvir', async (_fonte, evento) => {
    ponte.inscricoes.push(`+${evento}`);
    await new Promise((r) => setTimeout(r, 5));
    ponte.inscricoes.push(`-${evento}`);
    ponte.assinaturas.push(evento);
  });
  await pagina.addInitScript(scriptDaPonte);
  if (opcoes.relogio) await pagina.clock.install();

  // answers held or queued by `preparar` are in place before the page's first command (and
  // what it sets up in the page, when it answers a promise)
  const preparado = await opcoes.preparar?.(ponte);

  try {
    await pagina.goto(`${s.origem}/index.html`);
    await corpo({ pagina, ponte, problemas, preparado });
    if (!opcoes.semVerificar) {
      const { violacoes, semTratamento } = await pagina.evaluate(() => ({
        violacoes: window.__violacoes,
        semTratamento: window.__ponteSemTratamento.map((f) => `falha sem tratamento: ${f}`),
      }));
      assert.deepEqual([...violacoes, ...semTratamento, ...problemas], [], 'a página violou a política ou teve erros');
    }
  } finally {
    await contexto.close();
  }
}

// ---------------------------------------------------------------- reading the screen

// The action column and the focus, as the player sees them.
export async function tela(pagina) {
  return pagina.evaluate(() => {
    const porId = (id) => document.getElementById(id);
    const botao = (id) => {
      const b = porId(id);
      return b.hidden ? null : b.disabled ? `${b.textContent} (desativado)` : b.textContent;
    };
    const barra = porId('progresso');
    return {
      mensagem: porId('mensagem').textContent,
      previsao: porId('previsao').hidden ? null : porId('previsao').textContent,
      erro: porId('mensagem').classList.contains('erro'),
      primario: botao('primario'),
      secundario: botao('secundario'),
      girando: !porId('girando').hidden,
      progresso: barra.hidden ? null : Number(barra.getAttribute('aria-valuenow')),
      foco: document.activeElement?.id || null,
    };
  });
}

function recorte(objeto, chaves) {
  return Object.fromEntries(chaves.map((k) => [k, objeto[k]]));
}

// Waits until every field given in `esperado` matches the screen; fails with the difference.
export function esperarTela(pagina, esperado, rotulo = '') {
  const chaves = Object.keys(esperado);
  return esperarIgual(async () => recorte(await tela(pagina), chaves), esperado, rotulo);
}

// Waits until `funcao` (run in the page) returns a value equal to `esperado`.
export function esperarValor(pagina, funcao, esperado, arg, rotulo = '') {
  return esperarIgual(() => pagina.evaluate(funcao, arg), esperado, rotulo);
}

// Polls `obter` (in the test, may be async) until its value equals `esperado`; after ESPERA_MS
// the last difference fails.
export async function esperarIgual(obter, esperado, rotulo = '') {
  const inicio = Date.now();
  for (;;) {
    const valor = await obter();
    try {
      assert.deepEqual(valor, esperado);
      return;
    } catch (erro) {
      if (Date.now() - inicio > ESPERA_MS) {
        erro.message = `${rotulo ? `[${rotulo}] ` : ''}${erro.message}`;
        throw erro;
      }
    }
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Everything the announcers said so far, as [region, text] pairs ("polido" or "erro").
export function anuncios(pagina) {
  return pagina.evaluate(() => window.__anuncios);
}

export function texto(pagina, seletor) {
  return pagina.evaluate((s) => document.querySelector(s)?.textContent ?? null, seletor);
}

// Screen after a normal start with the default answers: out of the queue, may play.
export const TELA_FORA = {
  mensagem: 'Matrícula em dia. Entre na fila para jogar.',
  erro: false,
  primario: 'Entrar na fila',
  secundario: 'Fechar',
  foco: 'primario',
};
