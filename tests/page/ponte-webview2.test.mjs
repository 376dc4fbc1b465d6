// The WebView2 bridge (src/shell/bridge_webview2.js) in a bare script context with a stand-in
// channel: the page's calls go out with ids, answers settle the matching call in any order,
// events reach their listeners, and what the page could not have asked for is ignored. Then the
// real page in Chromium, under its policy, over the same bridge and a fake chrome.webview that
// carries JSON as WebView2 does.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, test } from 'node:test';
import vm from 'node:vm';
import { chromium } from 'playwright-core';
import { CHROMIUM, esperarIgual, esperarTela, padroes, TELA_FORA } from './ponte.mjs';
import { servirUi } from './servidor.mjs';

const script = readFileSync(new URL('../../src/shell/bridge_webview2.js', import.meta.url), 'utf8');

// One document of the page: the bridge script run in a fresh context whose clock reads `agora`.
function pagina(agora = Date.now()) {
  const enviadas = [];
  let ouvinte = null;
  const window = {
    chrome: {
      webview: {
        postMessage: (m) => enviadas.push(JSON.parse(JSON.stringify(m))),
        addEventListener: (nome, f) => {
          assert.equal(nome, 'message');
          ouvinte = f;
        },
      },
    },
  };
  const erros = [];
  const relogio = { now: () => agora };
  vm.runInNewContext(script, { window, Date: relogio, console: { error: (e) => erros.push(e) } });
  return { morvala: window.morvala, enviadas, erros, chega: (data) => ouvinte({ data }) };
}

test('calls carry ids and answers settle the matching call, in any order', async () => {
  const p = pagina();
  const info = p.morvala.invoke('info');
  const fila = p.morvala.invoke('entrar_na_fila', { servidor: 'principal' });
  const [a, b] = p.enviadas.map((m) => m.id);
  assert.ok(Number.isSafeInteger(a) && b === a + 1, `ids ${a}, ${b}`);
  assert.deepEqual(p.enviadas, [
    { id: a, cmd: 'info', args: {} },
    { id: b, cmd: 'entrar_na_fila', args: { servidor: 'principal' } },
  ]);
  p.chega({ resposta: b, ok: false, error: { status: 409, codigo: 'ja_na_fila', mensagem: 'Já está.' } });
  p.chega({ resposta: a, ok: true, value: { versao: '0.5.4' } });
  p.chega({ resposta: a, ok: true, value: 'repetida' }); // a second answer changes nothing
  assert.deepEqual(await info, { versao: '0.5.4' });
  await assert.rejects(fila, { status: 409, codigo: 'ja_na_fila', mensagem: 'Já está.' });
});

test('events reach every listener until it unsubscribes; a throwing listener stops no other', async () => {
  const p = pagina();
  const vistos = [];
  const parar = await p.morvala.listen('fila', (d) => vistos.push(['a', d]));
  await p.morvala.listen('fila', () => {
    throw new Error('falhou');
  });
  await p.morvala.listen('fila', (d) => vistos.push(['b', d]));
  p.chega({ evento: 'fila', dados: { estado: 'aguardando' } });
  parar();
  p.chega({ evento: 'fila', dados: { estado: 'reservada' } });
  p.chega({ evento: 'outro', dados: 1 });
  assert.deepEqual(vistos, [
    ['a', { estado: 'aguardando' }],
    ['b', { estado: 'aguardando' }],
    ['b', { estado: 'reservada' }],
  ]);
  assert.equal(p.erros.length, 2);
});

test('messages that are neither an answer nor an event are ignored', async () => {
  const p = pagina();
  const pendente = p.morvala.invoke('info');
  const id = p.enviadas[0].id;
  for (const lixo of [null, 'texto', 7, {}, { resposta: String(id), ok: true }, { evento: 3 }]) p.chega(lixo);
  p.chega({ resposta: id, ok: false });
  await assert.rejects(pendente, { codigo: 'launcher' });
});

test('a document loaded after another never reuses its ids, so a late answer settles nothing', async () => {
  // The page's process ended after 600 calls; the runtime loads it again a millisecond later.
  const inicio = 1_767_225_600_000;
  const antiga = pagina(inicio);
  for (let i = 0; i < 600; i += 1) antiga.morvala.invoke('status_servidor');
  const nova = pagina(inicio + 1);
  const info = nova.morvala.invoke('info');
  const usadas = antiga.enviadas.map((m) => m.id);
  const id = nova.enviadas[0].id;
  assert.ok(Number.isSafeInteger(id) && id > Math.max(...usadas), `${id} after ${Math.max(...usadas)}`);
  for (const velha of usadas) nova.chega({ resposta: velha, ok: true, value: 'da página antiga' });
  nova.chega({ resposta: id, ok: true, value: { versao: '0.5.4' } });
  assert.deepEqual(await info, { versao: '0.5.4' });
  // The ids stay exact in a double long after now.
  const futura = pagina(Date.UTC(2200, 0, 1));
  futura.morvala.invoke('info');
  assert.ok(Number.isSafeInteger(futura.enviadas[0].id + 1_000_000));
});

test('the bridge cannot be replaced by the page', () => {
  const p = pagina();
  assert.ok(Object.isFrozen(p.morvala));
  assert.equal(typeof p.morvala.invoke, 'function');
});

// ---------------------------------------------------------------- the page in Chromium

// Stands in for WebView2's channel before any script of the page runs: postMessage hands the
// launcher the message as JSON text (as WebView2's WebMessageReceived does), and the launcher's
// messages arrive as the data of "message" events.
function canalWebView2() {
  const ouvintes = [];
  window.chrome = window.chrome || {};
  window.chrome.webview = {
    postMessage: (mensagem) => window.__paraOLauncher(JSON.stringify(mensagem)),
    addEventListener: (tipo, ouvinte) => {
      if (tipo === 'message') ouvintes.push(ouvinte);
    },
  };
  window.__doLauncher = (json) => {
    for (const ouvinte of ouvintes) ouvinte({ data: JSON.parse(json) });
  };
}

let navegador = null;
let servidor = null;
after(async () => {
  await navegador?.close();
  await servidor?.fechar();
});

// The page with the WebView2 bridge; the launcher's side answers from `padroes()` like the
// scripted bridge of the other page tests. Resolves to what the body needs.
async function paginaWebView2() {
  servidor ??= await servirUi();
  navegador ??= await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  const contexto = await navegador.newContext({ viewport: { width: 960, height: 600 }, locale: 'pt-BR' });
  const pagina = await contexto.newPage();
  const problemas = [];
  pagina.on('pageerror', (e) => problemas.push(`exceção: ${e.message}`));
  pagina.on('console', (m) => {
    if (m.type() === 'error') problemas.push(`console: ${m.text()}`);
  });
  const recebidas = []; // every message of the page's documents, parsed, with the document's number
  let documento = 0;
  pagina.on('framenavigated', (quadro) => {
    if (quadro === pagina.mainFrame()) documento += 1;
  });
  const respostas = padroes();
  const segurados = new Set(); // commands whose next call the test answers itself
  const responder = (mensagem) =>
    pagina.evaluate((json) => window.__doLauncher(json), JSON.stringify(mensagem)).catch(() => {});
  await pagina.exposeFunction('__paraOLauncher', (json) => {
    const mensagem = JSON.parse(json);
    recebidas.push({ documento, ...mensagem });
    if (segurados.delete(mensagem.cmd)) return;
    const resposta = respostas[mensagem.cmd];
    const valor = typeof resposta === 'function' ? resposta(mensagem.args) : resposta;
    setTimeout(() => responder({ resposta: mensagem.id, ok: true, value: valor ?? null }), 0);
  });
  await pagina.addInitScript(canalWebView2);
  await pagina.addInitScript({ content: script });
  await pagina.goto(`${servidor.origem}/index.html`);
  return { pagina, contexto, recebidas, responder, problemas, respostas, segurados };
}

test('the page starts over WebView2\'s channel, follows the queue from its events, and a late answer to the previous document settles nothing', async () => {
  const { pagina, contexto, recebidas, responder, problemas, respostas, segurados } = await paginaWebView2();
  try {
    await esperarTela(pagina, TELA_FORA);
    const primeiras = recebidas.filter((m) => m.documento === 1);
    assert.equal(primeiras[0].cmd, 'info');
    assert.ok(primeiras.every((m) => Number.isSafeInteger(m.id) && typeof m.cmd === 'string'), JSON.stringify(primeiras));
    assert.equal(new Set(primeiras.map((m) => m.id)).size, primeiras.length, 'ids repeat');

    respostas.entrar_na_fila = { estado: 'aguardando', posicao: 4 };
    await pagina.click('#primario');
    await esperarIgual(() => recebidas.some((m) => m.cmd === 'acompanhar_fila'), true, 'acompanhar_fila');
    await responder({ evento: 'fila', dados: { estado: 'aguardando', posicao: 2 } });
    await esperarTela(pagina, {
      mensagem: 'Você está na fila: posição 2. Deixe o launcher aberto: quando chegar a sua vez, o jogo abre sozinho.',
    });

    // The page is loaded again (its process ended). While the new document waits for its first
    // answer, answers meant for the old document arrive: none may settle a call of the new one.
    const antigas = recebidas.map((m) => m.id);
    segurados.add('info');
    await pagina.reload();
    await esperarIgual(() => recebidas.some((m) => m.documento === 2 && m.cmd === 'info'), true, 'info again');
    const info = recebidas.find((m) => m.documento === 2 && m.cmd === 'info');
    assert.ok(info.id > Math.max(...antigas), `the new document's id ${info.id} after ${Math.max(...antigas)}`);
    for (const id of antigas) {
      await responder({ resposta: id, ok: false, error: { status: 0, codigo: 'launcher', mensagem: 'Da página antiga.' } });
    }
    await responder({ resposta: info.id, ok: true, value: respostas.info });
    await esperarTela(pagina, TELA_FORA);
    assert.deepEqual(problemas, []);
  } finally {
    await contexto.close();
  }
});
