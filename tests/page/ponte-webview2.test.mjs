// The WebView2 bridge (src/shell/bridge_webview2.js) in a bare script context with a stand-in
// channel: the page's calls go out with ids, answers settle the matching call in any order,
// events reach their listeners, and what the page could not have asked for is ignored.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const script = readFileSync(new URL('../../src/shell/bridge_webview2.js', import.meta.url), 'utf8');

function pagina() {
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
  vm.runInNewContext(script, { window, console: { error: (e) => erros.push(e) } });
  return { morvala: window.morvala, enviadas, erros, chega: (data) => ouvinte({ data }) };
}

test('calls carry ids and answers settle the matching call, in any order', async () => {
  const p = pagina();
  const info = p.morvala.invoke('info');
  const fila = p.morvala.invoke('entrar_na_fila', { servidor: 'principal' });
  assert.deepEqual(p.enviadas, [
    { id: 1, cmd: 'info', args: {} },
    { id: 2, cmd: 'entrar_na_fila', args: { servidor: 'principal' } },
  ]);
  p.chega({ resposta: 2, ok: false, error: { status: 409, codigo: 'ja_na_fila', mensagem: 'Já está.' } });
  p.chega({ resposta: 1, ok: true, value: { versao: '0.5.4' } });
  p.chega({ resposta: 1, ok: true, value: 'repetida' }); // a second answer changes nothing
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
  for (const lixo of [null, 'texto', 7, {}, { resposta: '1', ok: true }, { evento: 3 }]) p.chega(lixo);
  p.chega({ resposta: 1, ok: false });
  await assert.rejects(pendente, { codigo: 'launcher' });
});

test('the bridge cannot be replaced by the page', () => {
  const p = pagina();
  assert.ok(Object.isFrozen(p.morvala));
  assert.equal(typeof p.morvala.invoke, 'function');
});
